#pragma once

// TFtpClient: the FTP client component. Its own socket is the control
// connection; every Upload/Download opens a private data connection
// (a TSocketComponent) for the length of that transfer.
//
// Contract for callers:
// - Connect: resolve, connect, read the greeting, log in (firewall and proxy
//   variants, USER, PASS on 331), send TYPE I (a refusal is ignored), then
//   the login event OnConnect. With Security Implicit the TLS handshake comes
//   before the greeting; with Explicit, AUTH TLS (a reply other than 2xx
//   fails the login, nothing goes on in clear text) and the handshake come
//   after it; either way PBSZ 0 and PROT P follow before USER, and every
//   data connection does its handshake once the transfer command is
//   answered, resuming the control connection's session. Does nothing when already connected. A failure after the TCP connect sends QUIT, closes
//   (OnDisconnect), reports "Disconnected" and raises; a rejected greeting or
//   login fires OnConnectionFailed first and raises FTPException(reply line).
// - DoCommand(line): sends the line, reads the whole reply; after a 1xx reply
//   the next reply is the one that counts. 400..599 is a failure:
//   OnUnSupportedFunction (500..502), then OnFailure(Handled, type);
//   FTPException(reply line) unless Handled. Otherwise OnSuccess(type). A
//   line with a CR, LF or NUL (nothing is sent) and a reply without a
//   reply code (three digits, the first 1..5: "600 x" has none) fail the
//   same way. Socket errors and "Not Connected" pass without OnFailure; a
//   reply of more than MaxReplyLines lines or MaxReplyChars characters is
//   one: it closes the connection (OnDisconnect) and raises ESockError. A
//   successful TYPE (any case) sets the type of later transfers: an
//   argument that starts with A is ASCII, anything else binary. A listing
//   command (LIST, MLSD, NLST) runs as List.
// - List(command): LIST, MLSD or NLST (any argument) over a data connection,
//   set up as a download's (mode, EPSV/PASV, TLS); each of its lines
//   (without its line end, empty lines left out, decoded as UTF-8) goes to
//   OnListItem as it arrives, nothing more is kept; once the listing is
//   complete and the final reply read, OnSuccess(CtList; CtNList for NLST).
//   Failures as a transfer's, with that type (lines told before a failure
//   stay told); a line longer than MaxListingLine bytes fails it, and so
//   does an end without TLS close_notify. FileNames(folder): the names of
//   the regular files of a remote folder from MLSD; from NLST (which names
//   folders too) when the server's FEAT does not name MLST. The names are
//   as listed (an NLST line "<folder>/name" gives "name"), unchecked: a
//   caller takes only plain file names (ListingNames.h). It fires no
//   OnListItem and no OnSuccess; its failures are List's (handled, they
//   give no names), and a listing of more than MaxListingNames lines or
//   MaxListingBytes bytes fails it (a FEAT that cannot be sent or answered
//   raises as DoCommand's socket errors do). ListEntries(folder): the
//   entries of a remote folder with kind, size and time, from MLSD when FEAT
//   names MLST, else from plain LIST (ListingEntries.h); lines that read as
//   no entry are added to unreadable; events, failures and bounds as
//   FileNames'. ReplyLines: the lines of the last reply.
// - SetModified(remoteFile, time): MFMT when FEAT names it, else MDTM with
//   the time before the name when FEAT names MDTM, else false and nothing
//   sent. Its failure is DoCommand's (CtDoCommand); its success
//   fires no OnSuccess.
// - Transfers in ASCII type convert line ends (LF to CR LF out, CR LF to LF
//   in); the byte counters count the bytes on the wire.
// - Upload/Download: report CtCopy in every event (a resumed upload
//   CtUploadRestore, a resumed download CtDownloadRestore, below). Success
//   ends in OnSuccess(CtCopy). A failure reply (EPSV >= 400 other than a refusal,
//   PASV >= 500, either naming a port outside 1..65535, PORT 301..599,
//   STOR/RETR 301..599, a final reply >= 400), a binary download whose
//   byte count differs from the size the server announced (SIZE, else the
//   size the RETR reply names; it fails as soon as more arrived, and keeps
//   no part then) and a download under TLS whose data ended without
//   close_notify, unless its size is known and came whole, go through
//   OnFailure(Handled, CtCopy); unhandled, the
//   operation cleans up and calls OnFailure a second time for the resulting
//   exception before it leaves. Any other exception (socket, file, abort,
//   malformed PASV, a command with a line break) cleans up, then OnFailure
//   once. Handled True makes the operation return normally, without
//   OnSuccess.
// - A stop (Cancel, as the run's Stop does beside Abort) or time-out at
//   any point of a transfer or a listing ends it with EAbortError, never
//   with OnSuccess, even when all its data went through.
// - However a transfer ends, its final reply is read before the operation
//   returns (when the transfer failed or was stopped, within 2 s for the
//   final reply and a stopped download's ABOR exchange together), so later
//   replies stay paired with their commands.
// - Download asks SIZE first, for the progress total and the check of the
//   data (a refusal is ignored; the size a RETR reply announces counts
//   then).
// - Every download asks MDTM too: the file it writes keeps that time (a
//   refusal is ignored). A binary download whose SIZE is known and at
//   least 64 KiB (a smaller one is fetched again sooner): when both are
//   known, a download that fails or is stopped keeps what it received
//   beside the target (see ResumeRecord.h); the next download of the same
//   remote file to the same target, with size and time unchanged, sends
//   REST with the kept length after the data connection's command and,
//   on 350, fires OnResumed(length), writes on after the kept part and
//   reports CtDownloadRestore instead of CtCopy from then on. A refused
//   REST, or anything that differs, discards the kept part and starts at
//   0; a kept part or record that is not the running user's own private
//   file is discarded with OnPartDiscarded(line) first. A resumed download
//   is whole when the kept and the received bytes make the size SIZE gave.
// - Upload reads its source to the end (a pipe or FIFO too, without
//   blocking). A binary upload of a regular file of at least 64 KiB to a
//   server whose FEAT names REST STREAM keeps a record of itself from the
//   STOR's answer to its success (session/UploadRecord.h; the remote file by its absolute path,
//   from PWD, asked once after each login or raw command, for a relative
//   name). When the record of an earlier upload of the same local file,
//   unchanged, to the same remote file is there, SIZE is asked, and a size
//   above 0 and below the local file's is sent as REST after the data
//   connection's command; on 350 OnResumed(size) fires, the data goes
//   from that offset, and CtUploadRestore is reported from then on.
//   Otherwise the upload starts at 0 and the record is dropped; no record
//   is kept in ASCII type or without REST STREAM. Download writes into a
//   temporary file beside the target that replaces it only when the
//   transfer succeeded; otherwise the target stays as it was and the
//   temporary file is removed. A device or FIFO is written as it is, a
//   symbolic link through to its file (LocalFile.h).
// - Passive mode asks EPSV (after a 500..504 refusal PASV, until the next
//   Connect) and connects to the control connection's peer address, never
//   to one a reply names. Active mode listens on the control connection's
//   local address (PORT; EPRT |2|...| over IPv6) and takes the data
//   connection only from the control connection's peer.
// - Disconnect: QUIT (301..599 raises FTPException after the close), then the
//   socket-level close with OnDisconnect. A Disconnect called while one is in
//   progress does nothing.
// - Abort cancels only the data connection of a running transfer.
// - A reply that never comes because the server closed the control connection
//   raises ESockError "Connection closed by the server" (during login after
//   OnConnectionFailed; from DoCommand without OnFailure; from a transfer,
//   including a missing final reply, through the outer handler's OnFailure).
//   QUIT without a reply just closes.
// - In active mode a failure reply (4xx/5xx) that arrives while the transfer
//   waits for the server's data connection ends that wait: it is the
//   transfer's failure reply (FTPException with that line).
// - One transfer at a time: Upload or Download called from a handler of a
//   running transfer fails with "Another transfer is in progress".
//
// A reply is its first line (the reply line: the number, the message of any
// FTPException) plus, for "xyz-" first lines, every line up to the one that
// begins with "xyz "; lines that begin with a space or have "-" as fourth
// character also continue a reply.

#include "ftp/ResumeRecord.h"
#include "ftp/SockComp.h"
#include "session/RemoteSession.h"
#include "session/UploadRecord.h"

#include <QDeadlineTimer>
#include <QRecursiveMutex>

#include <exception>
#include <optional>


enum TFirewallType { FTUser = 0, FtOpen = 1, FtSite = 2 };

class TTlsContext;

class FTPException : public Exception {
public:
    using Exception::Exception;
};

// The byte count announced in a reply line: the run of digits nearest before
// the first "BYTE" (any letter case); 0 when there is none.
qint64 ExtractByteCount(const QString& line);

class TFtpClient : public TSocketComponent {
    Q_OBJECT
public:
    // Bounds on what a server can make this client keep: the lines of one
    // reply, one line of a listing, and a listing kept whole (FileNames).
    static constexpr qsizetype MaxReplyLines = 10000;
    static constexpr qsizetype MaxReplyChars = 1024 * 1024;
    static constexpr qsizetype MaxListingLine = 65536;
    static constexpr qsizetype MaxListingNames = 1000000;
    // Kept as bytes and as names at once: 128 MiB keeps a run under 200 MB.
    static constexpr qint64 MaxListingBytes = 128 * 1024 * 1024;

    explicit TFtpClient(QObject* owner = nullptr);
    ~TFtpClient() override;

    QString UserID;
    QString Password;
    bool Passive = false;
    int Vendor = 2411;
    bool ParseList = false;
    TFirewallType FirewallType = FTUser;
    QString FWUserID;
    QString FWPassword;
    bool FWAuthenticate = false;
    TSecurity Security = TSecurity::None;
    QString CaFile;                 // trusted beside the system's CAs (PEM)
    QStringList TrustedFingerprints;  // SHA-256, any form TTlsContext takes

    TEvent<QObject*> OnConnect;  // the login event; hides the socket-level one
    TEvent<QObject*> OnTransactionStart;
    TEvent<QObject*> OnTransactionStop;
    TEvent<TCmdType> OnSuccess;
    TEvent<bool&, TCmdType> OnFailure;  // every subscriber sees the same Handled
    TEvent<TCmdType> OnUnSupportedFunction;
    TEvent<bool&> OnAuthenticationNeeded;
    TEvent<bool&> OnAuthenticationFailed;  // declared; nothing fires it
    TEvent<const QString&> OnListItem;     // a line of a listing
    TEvent<qint64> OnResumed;              // a transfer goes on after this many bytes
    TEvent<const QString&> OnPartDiscarded;  // a kept part not the user's own, in a line

    void Connect() override;
    void Disconnect() override;
    void Abort() override;
    QString Transaction(const QString& command) override;
    void ReadReplyContinuation(const QString& replyLine);

    void DoCommand(const QString& command);
    // RemoteFile empty: the file name part of LocalFile is used on the server.
    void Upload(const QString& localFile, const QString& remoteFile);
    // LocalFile empty: RemoteFile is used as the local path. Listed: what a
    // listing told of the file; SIZE and MDTM are asked only for what it
    // did not tell.
    void Download(const QString& remoteFile, const QString& localFile, const TRemoteEntry& listed = {});
    void List(const QString& command);
    QStringList FileNames(const QString& folder);
    QList<TRemoteEntry> ListEntries(const QString& folder, QStringList& unreadable);
    bool SetModified(const QString& remoteFile, const QDateTime& modified);
    // A listed link as what it leads to, without events: a file when SIZE
    // answers (its time from MDTM where the server tells it), a folder when
    // CWD enters it (and goes back where it was); none otherwise.
    std::optional<TRemoteEntry> ResolveLink(const QString& path);
    // PWD without a success event: the quoted folder of its reply (a
    // doubled quote inside is one); a reply without one fails as PWD.
    QString CurrentFolder();
    // The lines of the last reply, without their line ends.
    QStringList ReplyLines() const { return FReplyLines; }

    // Bytes of the current transfer so far (0 outside a transfer; a resumed
    // transfer counts from the start of the file), and the size of the last
    // one (local file size, announced or received count).
    qint64 BytesSent() const;
    qint64 BytesRecvd() const;
    qint64 BytesTotal() const { return FBytesTotal; }
    // Bytes the current or last transfer moved over its data connection
    // (sent or received, as on the wire), kept after it ended.
    qint64 TransferredBytes() const;
    // FailureReason() (of the socket component) tells why the operation
    // failed, in one line, set before any failure event fires and before the
    // failure is raised: the server's reply with all its lines joined ("550
    // nosuch.txt: No such file or directory."), a local file and the
    // system's reason ("/home/u/x.bin: No such file or directory"), a
    // connection, its port and the system's reason ("127.0.0.1 port 21:
    // Connection refused"), "received N bytes of the M the server
    // announced", "received more than the N bytes the server announced",
    // "the data connection ended without a TLS close; the file may be cut
    // short" (or listing), "a line of the listing is longer than 65536
    // bytes", "the listing holds more than 1000000 names", "the listing is
    // larger than 128 MiB", "the server's reply goes on for more than 10000
    // lines or 1048576 characters", "The command contains a line break or a
    // NUL character" or "the server's reply has no reply code: "<line>"".
    // Cleared when Connect, DoCommand, Upload or Download starts; it may
    // stay empty when the operation was stopped.
    bool AsciiType() const { return FAsciiType; }
    // Whether the last transfer failed on its data connection (it could not
    // be made, broke, ended without TLS close_notify, or brought less than
    // announced), not on a reply or a local file.
    bool DataConnectionFailed() const { return FDataConnectionFailed; }
    // Where the last transfer went on (a download from a kept part, an
    // upload from what the server had); 0 when it started at 0.
    qint64 ResumedAt() const { return FResumedAt; }
    // The error of the last failure told through OnFailure.
    std::exception_ptr LastFailure() const { return FLastFailure; }

private:
    // Login.
    QString ReadGreeting();
    void LogIn();
    void LoginStep(const QString& command);
    void RunLoginStep(const std::function<void()>& step);
    void SetBinaryType();
    // The TLS settings of this session; raises when the CA file is unusable.
    void PrepareTls();
    void StartControlTls();
    void NegotiateExplicitTls();
    void ProtectData();
    void SecureDataConnection();
    [[noreturn]] void RejectLogin(const QString& reply);

    // A Transaction whose reply must arrive: an empty reply line means the
    // server closed the control connection and raises ESockError; a reply
    // line without a code raises FTPException with it.
    QString Command(const QString& command);
    // Command, and after 1xx replies the reply that ends the exchange.
    QString CommandFinal(const QString& command);
    // Reads the next reply (its line, number and further lines).
    QString ReadReply();
    QString ReadPastPreliminary(QString reply);
    void RequireReplyCode(const QString& reply);
    [[noreturn]] void RaiseConnectionClosed();
    // A reply past MaxReplyLines or MaxReplyChars closes the connection
    // and raises ESockError.
    [[noreturn]] void RejectEndlessReply();
    // Starts the text of a reply (FailureReason) with its first line.
    void BeginReplyText(const QString& replyLine);
    // Reads the lines that follow a reply line; returns the line read last.
    QString ReadFurtherLines(const QString& replyLine, const std::function<void(const QString&)>& eachLine);
    // The failure row of a command of the given type (DoCommand, or CtCopy
    // for a transfer): OnFailure may handle it, otherwise it is raised.
    void FailCommand(TCmdType type, const std::exception_ptr& failure);
    // DoCommand's exchange without its success event; false after a failure
    // that OnFailure handled.
    bool CommandSteps(const QString& command, TCmdType type);
    std::exception_ptr FLastFailure;
    void NoteTypeCommand(const QString& command);

    // Transfers. The step functions return false when a failure was handled
    // by OnFailure, which skips the remaining steps.
    void RunTransfer(bool download, const std::function<bool()>& steps, TCmdType type = CtCopy);
    void CreateDataSocket(bool download);
    bool OpenDataConnection();
    bool OpenPassiveConnection();
    bool OpenActiveListener();
    bool AcceptDataConnection();
    bool BeginDataStream(const QString& reply);
    bool UploadSteps(const QString& localFile, const QString& remoteFile);
    bool DownloadSteps(const QString& remoteFile, const QString& localFile, const TRemoteEntry& listed);
    // A listing's lines (without line end, not decoded) go to eachLine as
    // they arrive; more than maxBytes (unless negative) fails it.
    bool ListingSteps(const QString& command, const std::function<void(QByteArrayView)>& eachLine,
                      qint64 maxBytes);
    QStringList ListingLines(const QString& command);
    // Whether FEAT names the feature (MLST, MFMT, REST STREAM), with or
    // without parameters after it; asked once a login.
    bool OffersFeature(const QString& word);
    qint64 RemoteFileSize(const QString& remoteFile);
    // Size and time of a remote file, for a part that may be kept; unknown
    // (nothing is kept) in ASCII type, below 64 KiB and when the server does
    // not tell.
    TRemoteStamp RemoteStamp(const QString& remoteFile, qint64 size, const QString& time);
    // MDTM's time of a remote file; empty when the server does not tell.
    QString RemoteTime(const QString& remoteFile);
    // REST before the data connection's command: true when the server
    // takes it.
    bool Restart(qint64 length);
    // The record of an upload that may go on another time; one without a
    // remote path when it may not (a record of an earlier one is dropped).
    TUploadRecord UploadRecordOf(const TLocalSource& source, const QString& remoteName);
    // The absolute path of a remote name; empty when PWD does not tell.
    QString RemotePathOf(const QString& name);
    // PWD's folder, asked once since the login or the last raw command;
    // empty when the server named none.
    QString KnownFolder();
    bool IsDataConnectionFailure(const std::exception_ptr& failure) const;
    void MoveData(const std::function<void()>& move);
    bool ReadFinalReply();
    bool FailWithReply(const QString& reply);
    bool FailTransfer(const QString& reason, const std::exception_ptr& failure);
    // A data connection under TLS that ended without close_notify, where no
    // size tells whether what (the file, the listing) came whole.
    bool FailTlsCut(const QString& what);
    // Sets FailureReason from an exception that ends a transfer, unless a
    // reason is set already.
    void TakeFailureReason(const std::exception_ptr& failure);
    void CleanUpTransfer(bool download, bool succeeded);
    // The final reply of a transfer that ended early, within a bound, and
    // an ABOR exchange after a stopped download.
    void SettleControlConnection(bool download);
    QString ReadReplyWithin(const QDeadlineTimer& deadline);
    // While an active-mode transfer waits for the server's data connection,
    // a failure reply on the control connection means it will not come.
    void OnControlDataArrival();

    QRecursiveMutex FTransferLock;
    TSocketComponent* FDataSocket = nullptr;
    bool FDisconnecting = false;
    bool FAwaitingDataConnection = false;
    bool FDataConnectionRefused = false;
    qint64 FTransferredBytes = 0;
    bool FFinalReplyDue = false;  // a transfer's final reply is still to come
    bool FAsciiType = false;
    bool FExtendedPassiveRefused = false;
    std::optional<QStringList> FFeatures;  // the lines FEAT listed, in capitals
    std::optional<QString> FRemoteFolder;  // PWD's since the login or the last raw command
    // Of the transfer in hand: CtCopy, CtUploadRestore or CtDownloadRestore
    // once it resumed, CtList or CtNList for a listing.
    TCmdType FTransferType = CtCopy;
    bool FDataConnectionFailed = false;
    qint64 FResumedAt = 0;
    std::unique_ptr<TTlsContext> FTlsContext;  // EPSV refused: PASV until the next login
    QString FReplyText;           // the lines of the last reply, joined
    QStringList FReplyLines;
    bool FReportSuccess = true;       // false while listing names for the caller only
};
