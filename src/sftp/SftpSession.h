#pragma once

// TSftpSession: SFTP behind the session interface (see
// session/RemoteSession.h), over a TSftpChannel whose every wait processes
// the application's events and ends at Stop.
//
// - Connect: the SSH connection, the server's host key judged against
//   known_hosts (unknown: OnUnknownHostKey decides, or a fingerprint
//   of TrustedFingerprints; trusted through the event, the key is added to
//   the file; changed: always refused), then the login: the agent, the
//   identity file or the user's usual keys (~/.ssh/id_ed25519, id_ecdsa,
//   id_rsa), then the password. The remote folder starts as the login's.
//   The host's entry of ~/.ssh/config fills in what the run leaves open
//   (HostName, Port, User, IdentityFile), as ssh takes it.
// - SFTP has no current folder of its own: the session keeps one, and every
//   relative path is taken from it.
// - Downloads go through TLocalTarget as FTP's do (temporary file, kept part
//   of a download that did not finish, the server's modification time) and
//   go on from a kept part at its offset. Uploads keep the record of an
//   upload that did not finish as FTP's do (session/UploadRecord.h, the
//   remote file's size from stat) and go on by writing at that offset into
//   what is there; an upload at 0 creates or empties the file.
// - Raw commands map to SFTP requests: CWD, CDUP, PWD, MKD, RMD, DELE, RNFR +
//   RNTO, SIZE, MDTM, LIST, NLST, MLSD, SITE CHMOD, NOOP, TYPE (accepted: SFTP
//   is always binary) and STAT; any other fails with "<command> has no SFTP
//   equivalent". A failure's reason is SFTP's status as it names it ("No such
//   file"). As on an FTP server, SIZE and MDTM answer for files only, and
//   listings hold no "." and "..". The names of a folder for a wildcard
//   (FileNames) are its files, links to files among them.
// - A connection the channel dropped within a step (Stop, a time-out, a
//   broken link) ends with OnDisconnect, as FTP's control connection does.
// - A folder's entries come from the attributes readdir sends, which
//   OpenSSH takes with lstat: a symbolic link is a link, not what it points
//   to.
// - Nothing is tried again within a session: a connection that broke is
//   gone with its channel, and the connection itself may be retried when it
//   was refused or timed out.

#include "session/RemoteSession.h"

#include <functional>
#include <memory>

class TSftpChannel;
struct TSftpAttributes;

class TSftpSession : public TRemoteSession {
    Q_OBJECT
public:
    static constexpr int DefaultPort = 22;
    static constexpr int ConnectTimeoutMs = 30000;

    explicit TSftpSession(QObject* owner = nullptr);
    ~TSftpSession() override;

    // Where host keys are looked up and added; default ~/.ssh/known_hosts.
    QString KnownHostsFile;

    void Configure(const TSessionSettings& settings) override;
    QString Host() const override;
    bool Connected() const override;
    bool Secure() const override;
    TSessionOutcome Connect() override;
    TSessionOutcome Disconnect() override;
    TSessionOutcome Put(const QString& local, const QString& remote) override;
    using TRemoteSession::Get;
    TSessionOutcome Get(const QString& remote, const QString& local, const TRemoteEntry& listed) override;
    TSessionOutcome Command(const TServerCommand& command) override;
    TSessionOutcome FileNames(const QString& folder, QStringList& names) override;
    TSessionOutcome ListEntries(const QString& folder, QList<TRemoteEntry>& entries, QStringList& unreadable) override;
    TSessionOutcome SetModified(const QString& remote, const QDateTime& modified, bool& supported) override;
    TSessionOutcome CurrentFolder(QString& folder) override;
    TSessionOutcome ResolveLink(const QString& path, TRemoteEntry& entry) override;
    void Stop() override;
    QString FailureReason() const override { return FFailureReason; }
    QStringList AnswerLines() const override { return FAnswer; }
    qint64 BytesSent() const override { return FBytesSent; }
    qint64 BytesRecvd() const override { return FBytesRecvd; }
    qint64 BytesTotal() const override { return FBytesTotal; }
    qint64 TransferredBytes() const override { return FTransferred; }
    qint64 ResumedAt() const override { return FResumedAt; }

private:
    // Runs one step: its failure told through OnFailure as the step's own
    // (as type), its success through OnSuccess unless the step is for the
    // caller's own use (tellSuccess false: names, entries, times are silent,
    // as FTP's are).
    TSessionOutcome Step(TCmdType type, const std::function<TCmdType()>& body, bool tellSuccess = true);
    void JudgeHostKey();
    void LogIn();
    QString Absolute(const QString& path) const;
    void RunCommand(const TServerCommand& command);
    void List(const TServerCommand& command);
    TSftpAttributes FileAttributes(const QString& name);
    qint64 RemoteFileSize(const QString& path);
    TSftpAttributes DownloadAttributes(const QString& path, const TRemoteEntry& listed);
    void BeginStep();

    std::unique_ptr<TSftpChannel> FChannel;
    TSessionSettings FSettings;
    QString FAddress;            // connected to: ~/.ssh/config's HostName, else the host
    QStringList FConfiguredKeys; // ~/.ssh/config's IdentityFile lines
    QString FFolder;
    QString FRenameFrom;
    bool FStopRequested = false;
    QString FFailureReason;
    QStringList FAnswer;
    qint64 FBytesSent = 0;
    qint64 FBytesRecvd = 0;
    qint64 FBytesTotal = 0;
    qint64 FTransferred = 0;
    qint64 FResumedAt = 0;
    TCmdType FRestoreType = CtDownloadRestore;   // of the transfer in hand, once it resumed
};
