#pragma once

// TRunDriver: carries out a script from its first command to its last through
// an FTP client component it owns, reporting every step to a front end (the
// main window, or any other) and deciding on each failure whether the run
// goes on. It needs no window: what a run shows and asks goes through
// TRunFrontEnd.
//
// The road of a run (Run): "Connecting to <host field>" in the status line;
// the Host field parsed ("host", "host:port" or a URL, see HostField.h; port
// 21 when none is given; a URL's TLS unless Overrides name one, its user when
// none is given, its folder a first CWD), Connect and log in ("Connected to
// <host>"); for each
// command, the expanded line as FCurrentCommand, "Doing <command>" as the
// remembered status, then by its kind an Upload (PUT local remote), a
// Download (GET remote local), a change of the process's current folder
// (LCD), a local shell command (LCMD) or DoCommand; finally Disconnect
// ("Disconnected from <host>"), the status line cleared, the front end told
// the run has ended.
//
// Listings (LIST, MLSD, NLST) log their entries under their success line,
// indented by two blanks like reason lines; so do the answers of PWD,
// STAT, SYST, HELP, SIZE, MDTM and FEAT and any answer of several lines.
//
// Several files with one line: a PUT whose local name holds a wildcard in
// its last part (see Wildcards.h) uploads each matching regular file of that local folder,
// sorted by name, into the remote name taken as a folder ("." or none: the
// current one); a GET whose remote name holds one lists the remote folder
// (FileNames), and downloads each match into the local name taken as a
// folder. Each file is a transfer of its own, logged, asked about and
// counted as one, under a line of its own ("PUT a.txt incoming/a.txt"). No
// match fails with "no local file matches <pattern>" ("no remote file
// ..."). A backslash before a wildcard character makes it literal. A name
// with a set ("rep[1].txt") is one file when a file of exactly that name
// exists (locally for PUT, in the listing for GET). Only plain file names
// are taken from a listing (ListingNames.h); every other entry is skipped
// with the line "Skipped a listed name that is not a plain file name: <entry>"
// (the first 20; then one line counts the rest).
//
// Failures. A failed server command or transfer logs "<Word> failed for
// <command>." once, however often the component reports it. When the
// command's ignore-error mark is set the front end is asked; OK logs "Error
// ignored" and the next command runs, anything else disconnects and ends the
// run. LCD to a folder it cannot enter, an LCMD that cannot start, exits
// with a status other than 0 or dies by a signal, and a command whose
// parameter expansion stopped at its bounds (nothing is sent) follow the
// same rule with the failure line of their kind. Host-field, look-up,
// connection and login failures end the run with "Could not connect to
// <host>"; any other error with "Run ended: <reason>". Every failure line is
// followed by one reason line indented by two blanks (the component's
// FailureReason, or what the driver knows itself) when there is a reason.
// The order is always: failure line, reason, "Error ignored" or the end of
// the run, and "Disconnected from <host>" last: that line is held back
// until the run's other lines are written. A QUIT answered with an error
// changes no outcome; its reply is logged as a note.
//
// Retries (see RetryPolicy.h): a connection or a transfer that failed in a
// way that is safe to repeat is tried again, each command at most Retries
// times in the run, after "Retrying in <n> s (attempt <a> of <b>): <reason>"
// and a wait that Stop ends; a failure with no retry left is told as
// always. A download that goes on from a kept part logs "Resumed at <n>
// bytes" and succeeds or fails as DownloadRestore.
//
// The last line of every run, after "Disconnected from <host>", sums it up:
// "Run finished: 7 commands, 2 transfers, 14.2 MB in 3.1 s" (", 1 error
// ignored" appended when errors were ignored), "Run failed at command 4 of
// 7: <reason>", "Run stopped at command 4 of 7"; a run that ends before its
// first command says "before command 1 of 7".
//
// A time-out (TimeOut, from a front end's watchdog) ends the run like a
// stop, but is the failure row of the command it hit: "<Word> failed for
// <command>." (a local command's row for LCMD) with the time-out's reason,
// and the run fails there ("Could not connect to <host>" while
// connecting). During QUIT it is only noted: the commands are done.
//
// Stop cancels whatever the run waits for (control and data connection),
// again every StopRepeatMs until the run is over, so that no closing step
// can wait for ever either; a local command is ended (see LocalCommand.h)
// and logged as failed with the reason "stopped". The run then logs "Run
// stopped" and ends through its usual end steps, disconnected. Before each
// command and after each local command the run processes pending events
// and ends there when a stop was asked for, so no stop is lost between
// waits. An upload ended by a stop logs how far it got.
//
// Everything runs on the calling thread (a MIRROR's further connections,
// MirrorWorkers.h, on threads of their own): the component's waits and the wait
// for a local command process events, so the front end stays responsive and
// Stop can be asked for. Run never raises; called again while a run is in
// progress (from a handler inside it) it does nothing and returns NotStarted.

#include "session/RemoteSession.h"
#include "run/ConnectionSettings.h"
#include "run/LocalCommand.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QTimer;
class TFTPset;
struct TMirrorOptions;
struct TQueueHooks;
struct TQueueJob;
struct TLoggedLine;
struct TMirrorPlan;
struct TTreeEntry;
class TFollowedFolders;

// What a run shows and asks of its surroundings.
class TRunFrontEnd {
public:
    virtual ~TRunFrontEnd() = default;

    // The status line: text is shown; remember makes it the text that an
    // empty one brings back.
    virtual void SetStatusMessage(const QString& text, bool remember) = 0;
    // A new last line of the run log.
    virtual void AddRunLogLine(const QString& text) = 0;
    // A line of the run log that tells of a failure, an ignored error, a stop
    // or the reason a run ended early; a front end that shows only those
    // tells them apart here.
    virtual void AddRunFailureLine(const QString& text) { AddRunLogLine(text); }
    // A line under a success line, indented: an entry of a listing (listing
    // true) or a line of the server's answer. A front end that shows the
    // run's output apart from its narrative tells entries apart here.
    virtual void AddRunDetailLine(const QString& text, bool listing)
    {
        Q_UNUSED(listing);
        AddRunLogLine(text);
    }
    // The run has ended: the log may now be closed.
    virtual void FinishRunLog() = 0;
    // Transfer progress in bytes, of any size: shown at 0 when a transfer
    // starts, moved during it, hidden at its end and when the size of a
    // download is not known.
    virtual void StartProgress() = 0;
    virtual void SetProgress(qint64 position, qint64 total) = 0;
    virtual void HideProgress() = 0;
    // The busy indication of a run (the hourglass); may be cleared more than
    // once.
    virtual void SetBusy(bool busy) = 0;
    // The ignore-error question with OK and Cancel; true for OK. The
    // question ends with the failure's reason line when there is one.
    virtual bool AskIgnoreError(const QString& question) = 0;
    // Whether the connection is protected by TLS now (after the login, and
    // false again when it is closed).
    virtual void SetSecure(bool secure) { Q_UNUSED(secure); }
    // A server's certificate did not verify: true trusts it for this run.
    // Unattended front ends never trust one.
    virtual bool TrustCertificate(const QString& host, const QString& reason, const QString& fingerprint)
    {
        Q_UNUSED(host);
        Q_UNUSED(reason);
        Q_UNUSED(fingerprint);
        return false;
    }
    // An SSH server's host key is not known: true takes it (and keeps it in
    // known_hosts). Unattended front ends never take one.
    virtual bool TrustHostKey(const QString& host, const QString& reason, const QString& fingerprint)
    {
        Q_UNUSED(host);
        Q_UNUSED(reason);
        Q_UNUSED(fingerprint);
        return false;
    }
};

// The MIRROR line in hand of a run: its files and bytes, for its progress
// and its summary line.
struct TMirrorTally {
    QString Line;
    QString Source;
    bool Upload = false;
    bool IgnoreAll = false;      // its errors, once the user said so
    int FileNumber = 0;          // files done or failed
    int FileCount = 0;
    qint64 BytesDone = 0;
    qint64 BytesTotal = 0;
    int Sent = 0;
    qint64 BytesSent = 0;
    int Unchanged = 0;
    int Deleted = 0;
    int Failed = 0;
};

// How a run ended.
enum class TRunOutcome {
    Done,               // every command done
    CommandFailed,      // a command failed and ended the run
    ConnectionFailed,   // the Host field, the connection or the login failed
    Stopped,            // Stop
    NotStarted,         // Run was called while a run was in progress
};

class TRunDriver : public QObject {
    Q_OBJECT

public:
    static constexpr int StopRepeatMs = 100;
    // Progress reaches the front end at most this often, and always at the
    // end of a transfer, so that painting never dominates a fast transfer.
    static constexpr int ProgressIntervalMs = 40;

    explicit TRunDriver(TRunFrontEnd& frontEnd, QObject* owner = nullptr);
    ~TRunDriver() override;

    // The session of the run's connection (FTP and FTPS: see FtpSession.h).
    // A front end may subscribe to its events too; the driver's handlers,
    // subscribed at construction, run first.
    TRemoteSession& Session() { return *FSession; }
    // Every session a run may use (one per protocol), for a front end to
    // subscribe to their events.
    void ForEachSession(const std::function<void(TRemoteSession&)>& visit);
    // Said over the script's connection settings, for every later run.
    TConnectionOverrides Overrides;
    // The shell of LCMD commands.
    QString ShellPath = QString::fromLatin1(DefaultShell);

    // Runs script with the connection fields as typed. Returns when the run
    // has ended.
    TRunOutcome Run(const TFTPset& script, const QString& host, const QString& user,
                    const QString& password);
    bool Running() const { return FRunning; }
    // Nothing outside a run.
    void Stop();
    // Ends the run as Stop does, but as the failure of the command in hand
    // (its failure line, then reason), or of the connection while
    // connecting. Nothing outside a run.
    void TimeOut(const QString& reason);
    // Runs as one of a MIRROR's connections (MirrorWorkers.h): connects as
    // a run of script would, changes to the job's folder and transfers the
    // files its queue hands out until it hands out none or one fails. Logs
    // no summary; a failure's line is lastFailure.
    TRunOutcome RunQueue(const TFTPset& script, const TQueueJob& job, const TQueueHooks& hooks, QString& lastFailure);
    // True while the run waits before a retry: a wait of its own choosing,
    // no sign of a silent peer.
    bool InRetryWait() const { return FInRetryWait; }

    // The word of a transaction number in the run's messages; empty for a
    // number outside the table.
    static QString GetTransactionType(TCmdType type);

    // Handlers of the component's events, wired at construction.
    void FTPSuccess(TCmdType type);
    void FTPListItem(const QString& line);
    void FTPFailure(bool& handled, TCmdType type);
    void FTPError(QObject* sender, quint16 number, const QString& text);
    void FTPAuthenticationFailed(bool& handled);
    void FTPConnectionFailed(QObject* sender);
    void FTPInvalidHost(bool& handled);
    void FTPConnect(QObject* sender);
    void FTPDisconnect(QObject* sender);
    void FTPPacketSent(QObject* sender);
    void FTPPacketRecvd(QObject* sender);

    // True when the current command's mark allows it and the user confirms.
    bool UserWantsToIgnoreCommandError(const QString& question);
    // Connection and front end back to rest after a failure that ends the run.
    void PrepareForShowAfterFailure();
    // The status line; like every log line it stays one line whatever a
    // command holds.
    void ShowStatus(const QString& text, bool remember);
    // A status line that is also a line of the run log.
    void LogMessage(const QString& text);
    // The same for a line of AddRunFailureLine.
    void LogFailure(const QString& text);
    // Runs a local command and waits for it, processing events; a stop
    // ends it.
    TLocalCommandResult RunLocalCommand(const QString& command);
    // True while a local command runs.
    bool InLocalCommand() const { return FInLocalCommand; }

private:
    enum class TStage { Preparing, Connecting, Commands, Closing };

    void SubscribeHandlers(TRemoteSession& session);
    void ConnectTo(const TFTPset& script, const QString& host, const QString& user, const QString& password);
    void ConnectWithRetries();
    // Whether a failure may be tried again; counts the retry when it may.
    bool TakeRetry(bool retryable);
    // Logs the retry and waits; false when a stop ended the wait.
    bool WaitToRetry(const QString& reason);
    void RunCommands(const TFTPset& script);
    bool RunCommand(const TFTPset& script);
    bool ServerCommand();
    bool Transfer(const TFTPset& script, bool upload);
    // Listed: what a listing told of a download's source (RemoteSession.h).
    bool TransferFile(bool upload, const QString& first, const QString& second, TRemoteEntry listed = {});
    // Several files with one line (WildcardTransfers.cpp).
    bool PutMatching(const QString& pattern, const QString& remoteFolder);
    bool GetMatching(const QString& pattern, const QString& localName);
    QStringList PlainListedNames(const QStringList& listed);
    // afterEach(index, sent) follows each file that did not end the line;
    // listed, where given, has an entry per file.
    bool TransferEach(bool upload, const QList<std::pair<QString, QString>>& files,
                      const std::function<void(qsizetype, bool)>& afterEach = {},
                      const QList<TRemoteEntry>& listed = {});
    bool FailNoMatch(const QString& reason);
    // The line of one file of several, as its log lines name it.
    static QString TransferLine(bool upload, const QString& first, const QString& second);
    // Trees with one line (MirrorRun.cpp).
    bool Mirror(const TFTPset& script);
    std::optional<bool> ListMirrorTrees(const TMirrorOptions& options, QList<TTreeEntry>& source,
                                        QList<TTreeEntry>& target, bool& targetThere);
    // Followed: where links are followed, the folders they led to so far.
    bool ListRemoteFolder(const QString& top, const QString& folder, TFollowedFolders* followed,
                          QList<TTreeEntry>& entries, TSessionOutcome& failure);
    bool MakeMirrorTop(const TMirrorOptions& options, bool targetThere, bool targetEmpty);
    bool MakeMirrorFolder(const TMirrorOptions& options, const QString& path);
    bool SendMirrorFiles(const TMirrorOptions& options, const QList<TTreeEntry>& files);
    // --parallel (ParallelMirror.cpp).
    bool SendMirrorFilesOneByOne(const TMirrorOptions& options, const QList<TTreeEntry>& files);
    bool SendMirrorFilesInParallel(const TMirrorOptions& options, const QList<TTreeEntry>& files);
    void TakeMirrorFile(const TTreeEntry& file, bool sent);
    void LogQueuedLines(const QList<TLoggedLine>& lines);
    // A MIRROR's connection (QueueRun.cpp).
    bool EnterFolder(const QString& folder);
    bool RepeatCommand(const QString& line);
    void TransferQueued(const TQueueJob& job, const TQueueHooks& hooks);
    bool DeleteMirrorEntry(const TMirrorOptions& options, const QString& path, bool folder);
    bool MirrorServerStep(const QString& command);
    void TellMirrorPlan(const TMirrorOptions& options, const TMirrorPlan& plan, bool targetThere);
    void LogMirrorSummary();
    bool FailMirror(const QString& reason);
    bool GoOnAfterStep(const TSessionOutcome& outcome);
    [[noreturn]] void EndRunOn(const TSessionOutcome& outcome);
    void LogReplyLines(TCmdType type);
    void LogDetail(const QString& text, bool listing);
    bool ChangeLocalFolder(const QString& folder);
    bool RunLocal(const QString& command);
    // The failure rows of LCD and LCMD; false when the failure ends the run.
    bool LocalFolderFailed(const QString& folder, const QString& reason);
    bool LocalCommandFailed(const QString& command, const QString& reason);
    bool FailExpansion(const TFTPset& script, int index);
    bool GoOnAfter(const QString& failureLine, const QString& question, const QString& reason);
    bool StopAtCheckpoint();
    void NoteStoppedUpload(const QString& localName, const QString& remoteName);
    void Quit();
    void LogFailureLine(const QString& text);
    void LogReason(const QString& reason);
    void LogHeldDisconnection();
    void EndEarly(const QString& message);
    void BeginRun(const TFTPset& script);
    // Connects, runs commands while connected, says goodbye, and ends the
    // run however that went.
    void RunConnected(const TFTPset& script, const QString& host, const QString& user, const QString& password,
                      const std::function<void()>& commands);
    void ReportStop();
    // The failure row of a time-out, once; false when it was no time-out.
    bool ReportTimeOut();
    void CloseConnection();
    void FinishRun();
    void SyncDownloads();
    void LogSummary();
    // The command in hand as lines and questions show it (a password masked).
    QString ShownCommand() const;
    // "at command 4 of 7", or "before command 1 of 7" while connecting.
    QString CommandPlace() const;
    void CancelWaits();

    // Progress pacing.
    void BeginProgress(bool upload);
    void NoteProgress(qint64 position, qint64 total, bool complete);
    void ShowProgress();
    void FlushProgress();

    TRunFrontEnd& FFrontEnd;
    QList<TRemoteSession*> FSessions;   // FTP, SFTP
    TRemoteSession* FSession = nullptr; // the one of the run
    QTimer* FStopTimer = nullptr;

    // Run state.
    QString FCurrentCommand;
    bool FIgnoreCurrentError = false;
    qint64 FTransferSize = 0;
    bool FRunning = false;
    bool FStopRequested = false;
    bool FStopReported = false;
    QString FTimeOutReason;          // set: the stop is a time-out
    bool FTimeOutTold = false;
    bool FInRetryWait = false;
    std::optional<TServerCommand> FServerCommand;   // in hand; else a PUT or GET line, or none
    bool FFailureReported = false;   // the current command's, not ignored
    TStage FStage = TStage::Preparing;
    TRunOutcome FOutcome = TRunOutcome::Done;
    QString FEndReason;              // a clearer reason than the error's text
    QString FHostField;              // as typed, for a host that cannot be parsed
    QString FHeldDisconnection;      // logged when the run's other lines are
    bool FInLocalCommand = false;
    TRetrySettings FRetry;
    int FRetriesUsed = 0;            // by the command in hand (or the connection)
    TCmdType FFailedType = CtDoCommand;   // of the step that failed last
    bool FListingHeaded = false;     // the listing in hand has its success line

    std::optional<TMirrorTally> FMirror;
    // What a MIRROR's further connections need of the run.
    const TFTPset* FScript = nullptr;
    QString FUser;
    QString FPassword;
    QStringList FTrustedThisRun;     // certificates and host keys the user took
    bool FQueueWorker = false;       // a MIRROR's connection, not a run
    QString FTypeCommand;            // the last TYPE the server took: further connections repeat it

    // What the summary line tells.
    QElapsedTimer FRunClock;
    int FCommandCount = 0;
    int FCommandNumber = 0;          // 1-based, of the command in hand
    int FTransfersDone = 0;
    qint64 FBytesMoved = 0;
    int FErrorsIgnored = 0;
    QString FLastFailure;            // its reason when there is one, else its line

    // The latest progress of the current transfer, and whether the front
    // end has not seen it yet.
    bool FUploading = false;
    qint64 FProgressPosition = 0;
    qint64 FProgressTotal = 0;
    bool FProgressPending = false;
    QElapsedTimer FProgressClock;
};
