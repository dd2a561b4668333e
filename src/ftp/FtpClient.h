#pragma once

// TFtpClient: the FTP client component. Its own socket is the control
// connection; every Upload/Download opens a private data connection
// (a TSocketComponent) for the length of that transfer.
//
// Contract for callers:
// - Connect: resolve, connect, read the greeting, log in (firewall and proxy
//   variants, USER, PASS on 331), then the login event OnConnect. Does nothing
//   when already connected. A failure after the TCP connect sends QUIT, closes
//   (OnDisconnect), reports "Disconnected" and raises; a rejected greeting or
//   login fires OnConnectionFailed first and raises FTPException(reply line).
// - DoCommand(line): sends the line, reads the whole reply. 400..599 is a
//   failure: OnUnSupportedFunction (500..502), then OnFailure(Handled, type);
//   FTPException(reply line) unless Handled. Otherwise OnSuccess(type).
//   Socket errors and "Not Connected" pass without OnFailure.
// - Upload/Download: report CtCopy in every event. Success ends in
//   OnSuccess(CtCopy). A failure reply (PASV >= 500, PORT 301..599, STOR/RETR
//   301..599, a final reply >= 400) goes through OnFailure(Handled, CtCopy);
//   unhandled, the operation cleans up and calls OnFailure a second time for
//   the resulting exception before it leaves. Any other exception (socket,
//   file, abort, malformed PASV) cleans up, then OnFailure once. Handled True
//   makes the operation return normally, without OnSuccess.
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

#include "ftp/SockComp.h"

#include <QRecursiveMutex>

enum TCmdType : quint8 {
    CtChangeDir = 0,
    CtMakeDir = 1,
    CtDelete = 2,
    CtRemoveDir = 3,
    CtList = 4,
    CtRename = 5,
    CtUploadRestore = 6,
    CtDownloadRestore = 7,
    CtCopyAlt = 8,
    CtCopy = 9,
    CtUploadAppend = 10,
    CtReinitialize = 11,
    CtAllocate = 12,
    CtNList = 13,
    CtDoCommand = 14,
    CtCurrentDir = 15,
};

enum TFirewallType { FTUser = 0, FtOpen = 1, FtSite = 2 };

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

    std::function<void(QObject*)> OnConnect;  // the login event; hides the socket-level one
    std::function<void(QObject*)> OnTransactionStart;
    std::function<void(QObject*)> OnTransactionStop;
    std::function<void(TCmdType)> OnSuccess;
    std::function<void(bool&, TCmdType)> OnFailure;
    std::function<void(TCmdType)> OnUnSupportedFunction;
    std::function<void(bool&)> OnAuthenticationNeeded;
    std::function<void(bool&)> OnAuthenticationFailed;  // declared; nothing fires it
    std::function<void(const QString&)> OnListItem;     // declared; nothing fires it

    void Connect() override;
    void Disconnect() override;
    void Abort() override;
    QString Transaction(const QString& command) override;
    void ReadReplyContinuation(const QString& replyLine);

    void DoCommand(const QString& command);
    // RemoteFile empty: the file name part of LocalFile is used on the server.
    void Upload(const QString& localFile, const QString& remoteFile);
    // LocalFile empty: RemoteFile is used as the local path.
    void Download(const QString& remoteFile, const QString& localFile);

    // Bytes of the current transfer so far (0 outside a transfer), and the
    // size of the last one (local file size, announced or received count).
    qint64 BytesSent() const;
    qint64 BytesRecvd() const;
    qint64 BytesTotal() const { return FBytesTotal; }
    // Bytes the last transfer moved over its data connection (sent or
    // received), kept after it ended; 0 before the first transfer.
    qint64 TransferredBytes() const { return FTransferredBytes; }
    // Why the operation failed, in one line, set before any failure event
    // fires and before the failure is raised: the server's reply with all its
    // lines joined ("550 nosuch.txt: No such file or directory."), a local
    // file and the system's reason ("/home/u/x.bin: No such file or
    // directory"), or a connection, its port and the system's reason
    // ("127.0.0.1 port 21: Connection refused"). Cleared when an operation
    // starts.
    QString FailureReason() const { return FFailureReason; }

private:
    // Login.
    QString ReadGreeting();
    void LogIn();
    void LoginStep(const QString& command);
    [[noreturn]] void RejectLogin(const QString& reply);

    // A Transaction whose reply must arrive: an empty reply line means the
    // server closed the control connection and raises ESockError.
    QString Command(const QString& command);
    // Reads the lines that follow a reply line; returns the line read last.
    QString ReadFurtherLines(const QString& replyLine, const std::function<void(const QString&)>& eachLine);

    // Transfers. The step functions return false when a failure was handled
    // by OnFailure, which skips the remaining steps.
    void RunTransfer(bool download, const std::function<bool()>& steps);
    void CreateDataSocket(bool download);
    bool OpenDataConnection();
    bool AcceptDataConnection();
    bool UploadSteps(const QString& localFile, const QString& remoteFile);
    bool DownloadSteps(const QString& remoteFile, const QString& localFile);
    bool ReadFinalReply();
    bool FailWithReply(const QString& reply);
    void CleanUpTransfer(bool download, bool succeeded);
    // While an active-mode transfer waits for the server's data connection,
    // a failure reply on the control connection means it will not come.
    void OnControlDataArrival();

    QRecursiveMutex FTransferLock;
    TSocketComponent* FDataSocket = nullptr;
    bool FDisconnecting = false;
    bool FAwaitingDataConnection = false;
    bool FDataConnectionRefused = false;
    qint64 FTransferredBytes = 0;
    QString FFailureReason;
};
