#include "run/RunDriver.h"

#include "ftp/FtpSession.h"
#include "ftp/LocalFile.h"
#include "ftp/MaskedCommand.h"
#include "sftp/SftpSession.h"
#include "platform/MessageTemplate.h"
#include "platform/OneLine.h"
#include "run/HostField.h"
#include "run/TransferFigures.h"
#include "run/Wildcards.h"
#include "script/FTPclass.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <utility>

namespace {

const QString TransactionWords[] = {
    QStringLiteral("ChangeDir"),     QStringLiteral("MakeDir"),         QStringLiteral("Delete"),
    QStringLiteral("RemoveDir"),     QStringLiteral("List"),            QStringLiteral("Rename"),
    QStringLiteral("UploadRestore"), QStringLiteral("DownloadRestore"), QStringLiteral("Copy"),
    QStringLiteral("Copy"),          QStringLiteral("UploadAppend"),    QStringLiteral("Reinitialize"),
    QStringLiteral("Allocate"),      QStringLiteral("NList"),           QStringLiteral("DoCommand"),
    QStringLiteral("CurrentDir"),
};

bool IsTransfer(TCmdType type)
{
    return type == CtCopyAlt || type == CtCopy || type == CtDownloadRestore || type == CtUploadRestore;
}

bool IsListing(TCmdType type)
{
    return type == CtList || type == CtNList;
}

// Transfers and listings: what has a data connection and its progress.
bool MovesData(TCmdType type)
{
    return IsTransfer(type) || IsListing(type);
}

// Commands whose answer is what the user asked for.
bool AnswerIsThePoint(const QString& command)
{
    static const QStringList words = {QStringLiteral("PWD"),  QStringLiteral("STAT"), QStringLiteral("SYST"),
                                      QStringLiteral("HELP"), QStringLiteral("SIZE"), QStringLiteral("MDTM"),
                                      QStringLiteral("FEAT")};
    return words.contains(TServerCommand::Of(command).Word);
}

QString Format(const char* pattern, std::initializer_list<TTemplateArg> args)
{
    return FormatTemplate(QString::fromLatin1(pattern), args);
}

// The ignore-error question with the reason the log shows under the failure.
QString WithReason(const QString& question, const QString& reason)
{
    return reason.isEmpty() ? question : question + QStringLiteral("\n\n") + OneLine(reason);
}

} // namespace

TRunDriver::TRunDriver(TRunFrontEnd& frontEnd, QObject* owner)
    : QObject(owner), FFrontEnd(frontEnd), FStopTimer(new QTimer(this))
{
    setObjectName(QStringLiteral("RunDriver"));
    FSessions = {new TFtpSession(this), new TSftpSession(this)};
    FSession = FSessions.front();
    for (TRemoteSession* session : FSessions)
        SubscribeHandlers(*session);
    FStopTimer->setInterval(StopRepeatMs);
    connect(FStopTimer, &QTimer::timeout, this, [this] { CancelWaits(); });
}

TRunDriver::~TRunDriver()
{
    // The sessions' handlers point here: they go first.
    qDeleteAll(FSessions);
}

void TRunDriver::ForEachSession(const std::function<void(TRemoteSession&)>& visit)
{
    for (TRemoteSession* session : FSessions)
        visit(*session);
}

void TRunDriver::SubscribeHandlers(TRemoteSession& session)
{
    session.OnConnect.Subscribe(this, [this](QObject* s) { FTPConnect(s); });
    session.OnDisconnect.Subscribe(this, [this](QObject* s) { FTPDisconnect(s); });
    session.OnSuccess.Subscribe(this, [this](TCmdType t) { FTPSuccess(t); });
    session.OnFailure.Subscribe(this, [this](bool& handled, TCmdType t) { FTPFailure(handled, t); });
    session.OnError.Subscribe(this, [this](QObject* s, quint16 n, const QString& text) { FTPError(s, n, text); });
    session.OnAuthenticationFailed.Subscribe(this, [this](bool& handled) { FTPAuthenticationFailed(handled); });
    session.OnConnectionFailed.Subscribe(this, [this](QObject* s) { FTPConnectionFailed(s); });
    session.OnInvalidHost.Subscribe(this, [this](bool& handled) { FTPInvalidHost(handled); });
    session.OnPacketSent.Subscribe(this, [this](QObject* s) { FTPPacketSent(s); });
    session.OnPacketRecvd.Subscribe(this, [this](QObject* s) { FTPPacketRecvd(s); });
    session.OnResumed.Subscribe(this, [this](qint64 offset) {
        LogMessage(QStringLiteral("Resumed at %1 bytes").arg(offset));
    });
    session.OnPartDiscarded.Subscribe(this, [this](const QString& line) { LogMessage(line); });
    session.OnListItem.Subscribe(this, [this](const QString& line) { FTPListItem(line); });
    session.OnUntrustedCertificate.Subscribe(
        this, [this](const QString& reason, const QString& fingerprint, bool& trust) {
            trust = FFrontEnd.TrustCertificate(FSession->Host(), reason, fingerprint);
            if (trust)
                FTrustedThisRun << fingerprint;
        });
    session.OnUnknownHostKey.Subscribe(this, [this](const QString& reason, const QString& fingerprint, bool& trust) {
        trust = FFrontEnd.TrustHostKey(FSession->Host(), reason, fingerprint);
        if (trust)
            FTrustedThisRun << fingerprint;
    });
}

QString TRunDriver::GetTransactionType(TCmdType type)
{
    return type < std::size(TransactionWords) ? TransactionWords[type] : QString();
}

// ---------------------------------------------------------------------------
// The run

TRunOutcome TRunDriver::Run(const TFTPset& given, const QString& host, const QString& user,
                            const QString& password)
{
    if (FRunning)
        return TRunOutcome::NotStarted;
    const std::optional<TFTPset> inFolder = InFirstFolder(given, host);
    const TFTPset& script = inFolder ? *inFolder : given;
    BeginRun(script);
    FScript = &script;
    FUser = user;
    FPassword = password;
    RunConnected(script, host, user, password, [&] { RunCommands(script); });
    FScript = nullptr;
    FPassword.clear();
    return FOutcome;
}

void TRunDriver::RunConnected(const TFTPset& script, const QString& host, const QString& user,
                              const QString& password, const std::function<void()>& commands)
{
    try {
        ConnectTo(script, host, user, password);
        if (FSession->Connected()) {
            FStage = TStage::Commands;
            commands();
        }
        FStage = TStage::Closing;
        if (FSession->Connected())
            Quit();
    } catch (const Exception& e) {
        EndEarly(e.Message());
    } catch (const std::exception& e) {
        EndEarly(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        EndEarly(QStringLiteral("an unexpected error occurred"));
    }
    FinishRun();
}

void TRunDriver::BeginRun(const TFTPset& script)
{
    FRunning = true;
    FStopRequested = false;
    FStopReported = false;
    FTimeOutReason.clear();
    FTimeOutTold = false;
    FFailureReported = false;
    FEndReason.clear();
    FHeldDisconnection.clear();
    FOutcome = TRunOutcome::Done;
    FStage = TStage::Preparing;
    FIgnoreCurrentError = false;
    FRunClock.start();
    FCommandCount = script.CommandCount();
    FCommandNumber = 0;
    FTransfersDone = 0;
    FBytesMoved = 0;
    FErrorsIgnored = 0;
    FLastFailure.clear();
    FTrustedThisRun.clear();
    FFrontEnd.SetBusy(true);
}

void TRunDriver::ConnectTo(const TFTPset& script, const QString& host, const QString& user,
                           const QString& password)
{
    ShowStatus(QStringLiteral("Connecting to ") + host, false);
    FHostField = host.trimmed();
    const THostField address = THostField::Parse(host);
    TSessionSettings settings;
    settings.Host = address.Host;
    settings.Port = address.Port;
    settings.User = user.isEmpty() ? address.User : user;
    settings.Password = password;
    TConnectionOverrides overrides = Overrides;
    if (overrides.Security.isEmpty())
        overrides.Security = address.Security;
    ApplyConnectionSettings(settings, script, overrides);
    const QString protocol = !Overrides.Protocol.isEmpty() ? Overrides.Protocol
        : !address.Protocol.isEmpty()                     ? address.Protocol
                                                          : script.GetProtocol();
    FSession = FSessions.at(ParseProtocol(protocol) == TProtocol::Sftp ? 1 : 0);
    FSession->Configure(settings);
    FRetry = RetrySettingsOf(script, Overrides);
    FStage = TStage::Connecting;
    ConnectWithRetries();
}

void TRunDriver::ConnectWithRetries()
{
    FRetriesUsed = 0;
    for (;;) {
        const TSessionOutcome outcome = FSession->Connect();
        if (outcome.Done())
            return;
        if (FStopRequested || !TakeRetry(outcome.Retryable))
            EndRunOn(outcome);
        if (FSession->Connected())
            CloseConnection();
        if (!WaitToRetry(outcome.Reason))
            EndRunOn(outcome);
    }
}

bool TRunDriver::TakeRetry(bool retryable)
{
    if (!retryable || FStopRequested || FRetriesUsed >= FRetry.Retries)
        return false;
    ++FRetriesUsed;
    return true;
}

bool TRunDriver::WaitToRetry(const QString& reason)
{
    const int seconds = RetryDelaySeconds(FRetry.DelaySeconds, FRetriesUsed);
    LogFailure(RetryLine(seconds, FRetriesUsed + 1, FRetry.Retries + 1, reason));
    FInRetryWait = true;
    const bool waited = WaitBeforeRetry(seconds, [this] { return FStopRequested; });
    FInRetryWait = false;
    FFrontEnd.SetBusy(true);
    return waited;
}

void TRunDriver::RunCommands(const TFTPset& script)
{
    const int count = script.CommandCount();
    for (int i = 0; i < count && !StopAtCheckpoint(); ++i) {
        FCommandNumber = i + 1;
        bool complete = true;
        FCurrentCommand = script.GetExpandedCommand(i, &complete);
        FIgnoreCurrentError = script.GetIgnoreError(i);
        FFailureReported = false;
        FServerCommand.reset();
        FRetriesUsed = 0;
        if (!complete) {
            if (!FailExpansion(script, i))
                break;
            continue;
        }
        ShowStatus(Format("Doing %0:s", {ShownCommand()}), true);
        if (!RunCommand(script))
            break;
    }
    if (FStopRequested)
        ReportStop();
}

// The one place where a stop asked for between waits takes effect: events
// still pending (a Stop click, a signal) are processed first.
bool TRunDriver::StopAtCheckpoint()
{
    QCoreApplication::processEvents();
    return FStopRequested;
}

// The expansion stopped at its bounds: the command fails as one of its kind
// would, named as written (its partial expansion may be huge), and nothing
// is sent. False when that ends the run.
bool TRunDriver::FailExpansion(const TFTPset& script, int index)
{
    const TCommandKind kind = script.GetCommandKind(FCurrentCommand);
    FCurrentCommand = script.GetCommand(index);
    ShowStatus(Format("Doing %0:s", {ShownCommand()}), true);
    const QString reason = Format("Parameter expansion of %0:s is too long", {ShownCommand()});
    const QString argument = script.GetCommandArgument(FCurrentCommand);
    switch (kind) {
    case ckLcd:
        return LocalFolderFailed(argument, reason);
    case ckLcmd:
        return LocalCommandFailed(argument, reason);
    case ckMirror:
        return FailMirror(reason);
    case ckPut:
    case ckGet:
    case ckServer:
        break;
    }
    const QString word = GetTransactionType(kind == ckServer ? ClassifyCommand(FCurrentCommand) : CtCopy);
    return GoOnAfter(Format("%0s failed for %1s.", {word, ShownCommand()}),
                     Format("%0s failed for %1s. Press OK to ignore error", {word, ShownCommand()}), reason);
}

// False when the command's failure ends the run.
bool TRunDriver::RunCommand(const TFTPset& script)
{
    switch (script.GetCommandKind(FCurrentCommand)) {
    case ckPut:
        return Transfer(script, true);
    case ckGet:
        return Transfer(script, false);
    case ckLcd:
        return ChangeLocalFolder(script.GetCommandArgument(FCurrentCommand));
    case ckLcmd:
        return RunLocal(script.GetCommandArgument(FCurrentCommand));
    case ckServer:
        return ServerCommand();
    case ckMirror:
        return Mirror(script);
    }
    return true;
}

// Success is logged by FTPSuccess as it comes; a failure is decided on
// here. A listing's data shows as a download of unknown size.
bool TRunDriver::ServerCommand()
{
    FServerCommand = TServerCommand::Of(FCurrentCommand);
    const TServerCommand& command = *FServerCommand;
    FListingHeaded = false;
    if (command.IsListing())
        BeginProgress(false);
    const TSessionOutcome outcome = FSession->Command(command);
    if (outcome.Done() && command.Word == QLatin1String("TYPE"))
        FTypeCommand = command.Line;
    if (FStopRequested && !outcome.Done())
        return false;   // the stop's row names this command
    FServerCommand.reset();
    if (command.IsListing())
        FFrontEnd.HideProgress();
    return GoOnAfterStep(outcome);
}

bool TRunDriver::Transfer(const TFTPset& script, bool upload)
{
    QString first, second;
    script.SplitTransferNames(FCurrentCommand, first, second);
    if (upload ? NamesSeveralLocalFiles(first) : NamesSeveralFiles(first))
        return upload ? PutMatching(first, second) : GetMatching(first, second);
    return TransferFile(upload, WithoutWildcardQuotes(first), second);
}

// One file; a failure that is safe to repeat comes back here after the wait
// (false when the run was stopped during it).
bool TRunDriver::TransferFile(bool upload, const QString& first, const QString& second, TRemoteEntry listed)
{
    for (;;) {
        FTransferSize = 0;
        BeginProgress(upload);
        const TSessionOutcome outcome = upload ? FSession->Put(first, second) : FSession->Get(first, second, listed);
        // A retry asks the server afresh: the file may have changed since its listing.
        listed = {};
        if (FStopRequested && !outcome.Done()) {
            // A time-out's failure row comes before the note of how far it got.
            ReportTimeOut();
            if (upload)
                NoteStoppedUpload(first, second);
            return false;
        }
        const bool retry = !outcome.Done() && outcome.Reported && TakeRetry(outcome.Retryable);
        if (!retry && !GoOnAfterStep(outcome))
            return false;
        FlushProgress();
        FFrontEnd.HideProgress();
        if (!retry)
            return true;
        if (!WaitToRetry(outcome.Reason))
            return false;
    }
}

// A stop ends an upload wherever it is; what the server kept of it is out
// of the run's hands, so the log says how much was sent.
void TRunDriver::NoteStoppedUpload(const QString& localName, const QString& remoteName)
{
    if (!FStopRequested)
        return;
    const QString name = remoteName.isEmpty() ? QFileInfo(localName).fileName() : remoteName;
    LogFailure(Format("Upload of %0:s stopped after %1:d bytes; the server may keep a partial file",
                      {name, FSession->TransferredBytes()}));
}

bool TRunDriver::ChangeLocalFolder(const QString& folder)
{
    // chdir itself tells why a folder cannot be entered.
    if (::chdir(QFile::encodeName(folder).constData()) == 0) {
        LogMessage(FCurrentCommand);
        return true;
    }
    return LocalFolderFailed(folder, folder + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno)));
}

bool TRunDriver::LocalFolderFailed(const QString& folder, const QString& reason)
{
    return GoOnAfter(Format("Change local directory failed for %0s", {folder}),
                     Format("Change local directory failed for %0s. Press OK to ignore", {folder}), reason);
}

bool TRunDriver::RunLocal(const QString& command)
{
    const TLocalCommandResult result = RunLocalCommand(command);
    if (result.Ok()) {
        LogMessage(FCurrentCommand);
        return !StopAtCheckpoint();
    }
    return LocalCommandFailed(command, result.Reason);
}

bool TRunDriver::LocalCommandFailed(const QString& command, const QString& reason)
{
    const bool timedOut = !FTimeOutReason.isEmpty() && !FTimeOutTold;
    FTimeOutTold = FTimeOutTold || timedOut;
    return GoOnAfter(Format("Local command failed for %0s", {command}),
                     Format("Local command failed for %0s. Press OK to ignore", {command}),
                     timedOut ? FTimeOutReason : reason);
}

// The driver's own failures: logged with their reason, then the run goes on
// only when the user ignores the error. A stop asks nothing: the run ends
// as stopped.
bool TRunDriver::GoOnAfter(const QString& failureLine, const QString& question, const QString& reason)
{
    LogFailureLine(failureLine);
    LogReason(reason);
    if (FStopRequested)
        return false;
    if (UserWantsToIgnoreCommandError(WithReason(question, reason)))
        return true;
    FOutcome = TRunOutcome::CommandFailed;
    PrepareForShowAfterFailure();
    return false;
}

TLocalCommandResult TRunDriver::RunLocalCommand(const QString& command)
{
    TLocalCommandWait wait;
    wait.Pump = [] { QCoreApplication::processEvents(); };
    wait.StopRequested = [this] { return FStopRequested; };
    FInLocalCommand = true;
    const TLocalCommandResult result = RunShellCommand(command, ShellPath, wait);
    FInLocalCommand = false;
    return result;
}

// The end of a run whose commands are done: a QUIT answered with an error
// does not undo them.
void TRunDriver::Quit()
{
    const TSessionOutcome outcome = FSession->Disconnect();
    if (outcome.Kind == TFailureKind::Refused)
        LogMessage(Format("Server answered QUIT with: %0:s", {outcome.Reason}));
    else if (!outcome.Done())
        EndRunOn(outcome);
}

// A failure that is no command's own ends the run as an error would.
void TRunDriver::EndRunOn(const TSessionOutcome& outcome)
{
    throw Exception(outcome.Message);
}

// An error left the run. Failures already logged and a stop need no further
// line; anything else is told, so that no run ends without a reason.
void TRunDriver::EndEarly(const QString& message)
{
    if (FStopRequested) {
        ReportStop();
        return;
    }
    if (FFailureReported) {
        FOutcome = TRunOutcome::CommandFailed;
        return;
    }
    const QString told = message.trimmed();
    const QString known = FSession->FailureReason().isEmpty() ? FEndReason : FSession->FailureReason();
    switch (FStage) {
    case TStage::Preparing:
        // The Host field could not be parsed: its text is all there is.
        FOutcome = TRunOutcome::ConnectionFailed;
        LogFailureLine(Format("Could not connect to %0:s", {FHostField}));
        LogReason(told);
        break;
    case TStage::Connecting:
        FOutcome = TRunOutcome::ConnectionFailed;
        LogFailureLine(Format("Could not connect to %0:s", {FSession->Host()}));
        LogReason(known.isEmpty() ? told : known);
        break;
    case TStage::Commands:
    case TStage::Closing:
        FOutcome = TRunOutcome::CommandFailed;
        LogFailureLine(Format("Run ended: %0:s", {told}));
        if (FSession->FailureReason() != told)
            LogReason(FSession->FailureReason());
        break;
    }
}

void TRunDriver::ReportStop()
{
    if (ReportTimeOut())
        return;
    FOutcome = TRunOutcome::Stopped;
    if (FStopReported || FQueueWorker)
        return;
    FStopReported = true;
    LogFailure(QStringLiteral("Run stopped"));
}

bool TRunDriver::ReportTimeOut()
{
    if (FTimeOutReason.isEmpty())
        return false;
    if (FStage == TStage::Commands)
        FOutcome = TRunOutcome::CommandFailed;   // also when a local command's row told it
    if (FTimeOutTold)
        return true;
    FTimeOutTold = true;
    switch (FStage) {
    case TStage::Preparing:
    case TStage::Connecting:
        FOutcome = TRunOutcome::ConnectionFailed;
        LogFailureLine(Format("Could not connect to %0:s", {FSession->Host()}));
        break;
    case TStage::Commands: {
        const TCmdType type = FServerCommand ? FServerCommand->Type
            : FSession->ResumedAt() == 0             ? CtCopy
            : FUploading                             ? CtUploadRestore
                                                     : CtDownloadRestore;
        LogFailureLine(Format("%0s failed for %1s.", {GetTransactionType(type), ShownCommand()}));
        break;
    }
    case TStage::Closing:
        // The commands are done; only the goodbye went unanswered.
        LogMessage(FTimeOutReason);
        return true;
    }
    LogReason(FTimeOutReason);
    return true;
}

void TRunDriver::FinishRun()
{
    // An error may have left the connection open; the next run must connect
    // afresh, to whatever host it names.
    if (FSession->Connected())
        CloseConnection();
    // A MIRROR's connection leaves the end of the run to the run.
    if (!FQueueWorker) {
        LogHeldDisconnection();
        SyncDownloads();
        LogSummary();
    }
    FStopTimer->stop();
    FIgnoreCurrentError = false;
    FFrontEnd.HideProgress();
    ShowStatus(QString(), true);
    FFrontEnd.SetBusy(false);
    FFrontEnd.FinishRunLog();
    FRunning = false;
}

// Downloads to new names reach the disk before the run says how it ended.
void TRunDriver::SyncDownloads()
{
    const QString failure = SyncFinishedFiles();
    if (failure.isEmpty())
        return;
    LogFailureLine(QStringLiteral("Could not write the downloaded files to the disk"));
    LogReason(failure);
    if (FOutcome == TRunOutcome::Done)
        FOutcome = TRunOutcome::CommandFailed;
}

QString TRunDriver::ShownCommand() const
{
    return MaskedCommand(FCurrentCommand);
}

QString TRunDriver::CommandPlace() const
{
    return FCommandNumber == 0 ? QStringLiteral("before command 1 of %1").arg(FCommandCount)
                               : QStringLiteral("at command %1 of %2").arg(FCommandNumber).arg(FCommandCount);
}

void TRunDriver::LogSummary()
{
    switch (FOutcome) {
    case TRunOutcome::Done: {
        QString line = QStringLiteral("Run finished: %1, %2, %3 in %4 s")
                           .arg(Counted(FCommandCount, "command"), Counted(FTransfersDone, "transfer"),
                                FormatBytes(FBytesMoved))
                           .arg(double(FRunClock.elapsed()) / 1000, 0, 'f', 1);
        if (FErrorsIgnored > 0)
            line += QStringLiteral(", ") + Counted(FErrorsIgnored, "error") + QStringLiteral(" ignored");
        LogMessage(line);
        break;
    }
    case TRunOutcome::CommandFailed:
    case TRunOutcome::ConnectionFailed:
        LogFailure(QStringLiteral("Run failed %1: %2").arg(CommandPlace(), FLastFailure));
        break;
    case TRunOutcome::Stopped:
        LogFailure(QStringLiteral("Run stopped ") + CommandPlace());
        break;
    case TRunOutcome::NotStarted:
        break;
    }
}

// The error that brought the run here has been told already.
void TRunDriver::CloseConnection()
{
    FSession->Disconnect();
}

void TRunDriver::Stop()
{
    if (!FRunning)
        return;
    FStopRequested = true;
    CancelWaits();
    FStopTimer->start();
}

void TRunDriver::TimeOut(const QString& reason)
{
    if (!FRunning || FStopRequested)
        return;
    FTimeOutReason = reason;
    Stop();
}

void TRunDriver::CancelWaits()
{
    FSession->Stop();
}

// ---------------------------------------------------------------------------
// Handlers of the component

void TRunDriver::FTPSuccess(TCmdType type)
{
    if (MovesData(type))
        FlushProgress();
    if (IsTransfer(type)) {
        ++FTransfersDone;
        FBytesMoved += FTransferSize - FSession->ResumedAt();
        LogMessage(Format("%0s succeeded for %1s. File size is %2d KB",
                          {GetTransactionType(type), FCurrentCommand, FTransferSize / 1024}));
    } else {
        if (!IsListing(type) || !FListingHeaded)
            LogMessage(Format("%0s succeeded for %1s", {GetTransactionType(type), ShownCommand()}));
        LogReplyLines(type);
    }
}

// A listing's lines come as they arrive, before its end: its success line
// goes first, so they stand under it as before. A failure later on is
// logged after the lines that came.
void TRunDriver::FTPListItem(const QString& line)
{
    if (!FListingHeaded) {
        FListingHeaded = true;
        FlushProgress();
        const TCmdType type = FServerCommand ? FServerCommand->Type : CtDoCommand;
        LogMessage(Format("%0s succeeded for %1s", {GetTransactionType(type), ShownCommand()}));
    }
    LogDetail(line, true);
}

// A listing's entries follow its success line on their own.
void TRunDriver::LogReplyLines(TCmdType type)
{
    if (IsListing(type))
        return;
    const QStringList lines = FSession->AnswerLines();
    if (lines.size() > 1 || AnswerIsThePoint(FCurrentCommand)) {
        for (const QString& line : lines)
            LogDetail(line, false);
    }
}

// Not shown in the status line: a long listing would only flicker there.
void TRunDriver::LogDetail(const QString& text, bool listing)
{
    FFrontEnd.AddRunDetailLine(OneLine(QStringLiteral("  ") + text), listing);
}

// The failure's type names its row; what follows is decided on the
// outcome the step returns.
void TRunDriver::FTPFailure(bool& handled, TCmdType type)
{
    FFailedType = type;
    handled = true;
}

// After a server step: a failure of its own is logged with its reason and
// asked about; false when the run ends here. One that is no step's own ends
// the run as an error.
bool TRunDriver::GoOnAfterStep(const TSessionOutcome& outcome)
{
    if (outcome.Done())
        return true;
    if (!outcome.Reported)
        EndRunOn(outcome);
    if (MovesData(FFailedType))
        FlushProgress();
    const QString word = GetTransactionType(FFailedType);
    LogFailureLine(Format("%0s failed for %1s.", {word, ShownCommand()}));
    LogReason(outcome.Reason);
    if (UserWantsToIgnoreCommandError(WithReason(
            Format("%0s failed for %1s. Press OK to ignore error", {word, ShownCommand()}), outcome.Reason)))
        return true;
    FFailureReported = true;
    FOutcome = TRunOutcome::CommandFailed;
    PrepareForShowAfterFailure();
    return false;
}

bool TRunDriver::UserWantsToIgnoreCommandError(const QString& question)
{
    if (!FIgnoreCurrentError)
        return false;
    // A MIRROR asks once for all of its files.
    if (FMirror && !FMirror->IgnoreAll) {
        QString once = question;
        once.replace(QStringLiteral("Press OK to ignore error"), QStringLiteral("Press OK to ignore all errors of this MIRROR"));
        if (!FFrontEnd.AskIgnoreError(once))
            return false;
        FMirror->IgnoreAll = true;
    } else if (!FMirror && !FFrontEnd.AskIgnoreError(question)) {
        return false;
    }
    LogFailure(QStringLiteral("Error ignored"));
    ++FErrorsIgnored;
    return true;
}

void TRunDriver::PrepareForShowAfterFailure()
{
    if (FSession->Connected())
        CloseConnection();
    FFrontEnd.SetBusy(false);
    FFrontEnd.HideProgress();
    ShowStatus(QString(), true);
}

void TRunDriver::FTPError(QObject*, quint16, const QString&)
{
    PrepareForShowAfterFailure();
}

void TRunDriver::FTPAuthenticationFailed(bool&)
{
    PrepareForShowAfterFailure();
}

void TRunDriver::FTPConnectionFailed(QObject*)
{
    PrepareForShowAfterFailure();
}

void TRunDriver::FTPInvalidHost(bool&)
{
    FEndReason = QStringLiteral("the host is not known");
    PrepareForShowAfterFailure();
}

void TRunDriver::FTPConnect(QObject*)
{
    LogMessage(QStringLiteral("Connected to ") + FSession->Host());
    FFrontEnd.SetSecure(FSession->Secure());
}

// During a run the line waits for the run's end: the component and the
// failure clean-up disconnect before the run has told why it ends.
void TRunDriver::FTPDisconnect(QObject*)
{
    FFrontEnd.SetSecure(false);
    const QString line = QStringLiteral("Disconnected from ") + FSession->Host();
    if (FRunning)
        FHeldDisconnection = line;
    else
        LogMessage(line);
}

void TRunDriver::LogHeldDisconnection()
{
    if (!FHeldDisconnection.isEmpty())
        LogMessage(std::exchange(FHeldDisconnection, QString()));
}

void TRunDriver::ShowStatus(const QString& text, bool remember)
{
    FFrontEnd.SetStatusMessage(OneLine(text), remember);
}

void TRunDriver::LogMessage(const QString& text)
{
    const QString line = OneLine(text);
    FFrontEnd.SetStatusMessage(line, false);
    FFrontEnd.AddRunLogLine(line);
}

void TRunDriver::LogFailure(const QString& text)
{
    const QString line = OneLine(text);
    FFrontEnd.SetStatusMessage(line, false);
    FFrontEnd.AddRunFailureLine(line);
}

// A failure line, which the summary repeats when no reason follows it.
void TRunDriver::LogFailureLine(const QString& text)
{
    LogFailure(text);
    FLastFailure = OneLine(text);
}

// The line under a failure line that says why; none when nobody knows.
void TRunDriver::LogReason(const QString& reason)
{
    if (!reason.isEmpty()) {
        LogFailure(QStringLiteral("  ") + reason);
        FLastFailure = OneLine(reason);
    }
}

// ---------------------------------------------------------------------------
// Progress

void TRunDriver::FTPPacketSent(QObject*)
{
    FTransferSize = FSession->BytesTotal();
    NoteProgress(FSession->BytesSent(), FSession->BytesTotal(), FSession->BytesSent() >= FSession->BytesTotal());
}

void TRunDriver::FTPPacketRecvd(QObject*)
{
    FTransferSize = FSession->BytesRecvd();
    const qint64 total = FSession->BytesTotal();
    NoteProgress(FSession->BytesRecvd(), total, total != 0 && FSession->BytesRecvd() >= total);
}

void TRunDriver::BeginProgress(bool upload)
{
    FUploading = upload;
    FProgressPending = false;
    FProgressClock.invalidate();
    FFrontEnd.StartProgress();
}

void TRunDriver::NoteProgress(qint64 position, qint64 total, bool complete)
{
    FProgressPosition = position;
    FProgressTotal = total;
    FProgressPending = true;
    if (complete || !FProgressClock.isValid() || FProgressClock.hasExpired(ProgressIntervalMs))
        ShowProgress();
}

void TRunDriver::ShowProgress()
{
    FProgressPending = false;
    FProgressClock.start();
    const qint64 kb = FProgressPosition / 1024;
    // The bar first: whoever watches the status line sees both up to date.
    if (FMirror) {
        FFrontEnd.SetProgress(FMirror->BytesDone + FProgressPosition, FMirror->BytesTotal);
        ShowStatus(Format("Mirror of %0:s: file %1:d of %2:d, %3:d KB of %4:d KB",
                          {FMirror->Source, FMirror->FileNumber + 1, FMirror->FileCount,
                           (FMirror->BytesDone + FProgressPosition) / 1024, FMirror->BytesTotal / 1024}),
                   true);
    } else if (FUploading) {
        FFrontEnd.SetProgress(FProgressPosition, FProgressTotal);
        ShowStatus(Format("Sent %0:d KB of %1:d KB total for %2:s",
                                          {kb, FProgressTotal / 1024, ShownCommand()}), true);
    } else if (FProgressTotal != 0) {
        FFrontEnd.SetProgress(FProgressPosition, FProgressTotal);
        ShowStatus(Format("Received %0:d KB of %1:d KB total for %2:s",
                                          {kb, FProgressTotal / 1024, ShownCommand()}), true);
    } else {
        FFrontEnd.HideProgress();
        ShowStatus(Format("Received %0:d KB of unknown total for %1:s", {kb, ShownCommand()}),
                                   true);
    }
}

void TRunDriver::FlushProgress()
{
    if (FProgressPending)
        ShowProgress();
}
