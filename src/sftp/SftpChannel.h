#pragma once

// TSftpChannel: one SSH connection with its SFTP subsystem (libssh2), for a
// session adapter to call.
//
// Nothing blocks: the socket is non-blocking and every wait polls it for at
// most one slice (PollSliceMs), then calls the wait hook, which may process
// the application's events and answers whether to go on. A hook that says
// Stop or TimeOut, or a wait that sees nothing stir on the socket for the
// time-out (SetTimeout), ends the operation with ESftpError of kind Stopped
// or TimedOut, and drops the connection: libssh2 cannot leave a call half
// done, so the channel is closed after it.
//
// Order of use: Connect, then judge the host key (CheckHostKey, TrustHostKey),
// then Login, then the SFTP operations. Every failure raises ESftpError.
// Paths go out in UTF-8; names of a folder come back as the server sent them.

#include "sftp/KnownHosts.h"
#include "sftp/SftpError.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <unordered_set>

struct _LIBSSH2_SESSION;
struct _LIBSSH2_SFTP;
struct _LIBSSH2_SFTP_HANDLE;
struct _LIBSSH2_SFTP_ATTRIBUTES;

enum class TSftpWaitVerdict { Go, Stop, TimeOut };

// What a wait waits for on the socket.
struct TSftpWait {
    int Socket = -1;
    bool Read = false;
    bool Write = false;
};

using TSftpWaitHook = std::function<TSftpWaitVerdict(const TSftpWait&)>;

struct TSftpLogin {
    QString User;
    // For password and keyboard-interactive logins; empty: neither is tried.
    QString Password;
    // Tried in this order after the agent's keys.
    QStringList KeyFiles;
    // For a key file with a passphrase; when empty, OnPassphrase is asked,
    // and a key without an answer is passed over.
    QString Passphrase;
    std::function<std::optional<QString>(const QString& keyFile)> OnPassphrase;
    bool UseAgent = true;  // the agent of SSH_AUTH_SOCK
};

enum class TSftpFileType { File, Folder, Link, Other, Unknown };

struct TSftpAttributes {
    TSftpFileType Type = TSftpFileType::Unknown;
    std::optional<qint64> Size;
    std::optional<qint64> ModifiedSecs;  // since the epoch, UTC
    std::optional<int> Permissions;      // the mode's low 12 bits
};

struct TSftpEntry {
    QByteArray Name;      // exactly as sent
    QByteArray LongName;  // the "ls -l" line the server adds, as sent
    TSftpAttributes Attributes;
};

class TSftpChannel {
public:
    static constexpr int PollSliceMs = 10;
    // Upload's offset for "at the file's current end".
    static constexpr qint64 AtEnd = -1;

    using TSink = std::function<void(const char* data, qint64 size)>;
    // Fills buffer with at most capacity bytes; 0 at the end of the data.
    using TSource = std::function<qint64(char* buffer, qint64 capacity)>;
    // The bytes moved so far, after each chunk.
    using TProgress = std::function<void(qint64 done)>;

    explicit TSftpChannel(TSftpWaitHook waitHook = {});
    ~TSftpChannel();
    TSftpChannel(const TSftpChannel&) = delete;
    TSftpChannel& operator=(const TSftpChannel&) = delete;

    void SetWaitHook(TSftpWaitHook waitHook) { FWaitHook = std::move(waitHook); }
    // Milliseconds a wait may see nothing on the socket; 0: no limit.
    void SetTimeout(int milliseconds) { FTimeoutMs = milliseconds; }

    // Connects and agrees on keys with the server; the time-out covers both.
    void Connect(const QString& host, int port, int timeoutMs);
    bool IsConnected() const { return FSession != nullptr; }
    // Polite goodbye, bounded like every wait; the channel is closed after it.
    void Disconnect();
    // Drops the connection at once.
    void Abort();

    QByteArray HostKey() const { return FHostKey; }
    QString HostKeyFingerprint() const { return ::HostKeyFingerprint(FHostKey); }
    THostKeyCheck CheckHostKey(const QString& knownHostsFile) const;
    void TrustHostKey(const QString& knownHostsFile, bool hashed) const;

    // Logs in and starts SFTP. A refusal names the methods the server
    // offered and what each attempt came to.
    void Login(const TSftpLogin& login);

    QString RealPath(const QString& path);
    TSftpAttributes Stat(const QString& path);
    TSftpAttributes LStat(const QString& path);
    void ReadFolder(const QString& path, const std::function<void(const TSftpEntry&)>& onEntry);
    void MakeFolder(const QString& path, int permissions = 0755);
    void RemoveFolder(const QString& path);
    void RemoveFile(const QString& path);
    void Rename(const QString& from, const QString& to);
    void SetPermissions(const QString& path, int permissions);
    void SetTimes(const QString& path, qint64 accessedSecs, qint64 modifiedSecs);

    // Both return the bytes moved. A download starts at offset and reads
    // to the file's end; size, the file's size when known (-1: not), only
    // bounds how much is asked for ahead. An upload at 0 creates or
    // truncates the file, elsewhere writes from offset (or AtEnd) into what
    // is there.
    qint64 Download(const QString& path, qint64 offset, const TSink& sink, const TProgress& progress = {},
                    qint64 size = -1);
    qint64 Upload(const QString& path, qint64 offset, const TSource& source, const TProgress& progress = {});

private:
    friend struct TKeyboardAnswers;
    friend struct TSessionMemory;

    void OpenSocket(const QString& host, int port);
    // One slice of waiting; true when the socket is ready.
    bool WaitForSocket(bool read, bool write);
    void WaitForSession();
    // Lets the hook see a transfer whose data flows without waits.
    void CallHookWhileBusy();
    void Consult(bool read, bool write);
    [[noreturn]] void Fail(TSftpErrorKind kind, const QString& reason, int status = ESftpError::NoStatus);
    [[noreturn]] void FailFromSession(const QString& doing, int rc);
    template <typename TCall> int Retry(TCall call);
    // One request that names one path: request(name, length) as libssh2
    // takes it; a failure tells what was being done.
    void OnPath(const QString& doing, const QString& path, const std::function<int(const char*, unsigned)>& request);
    template <typename TCall> auto RetryPointer(TCall call);
    void RequireSftp() const;

    // Each says what came of it in tried when it did not get in.
    bool TryAgent(const QByteArray& user, QStringList& tried);
    bool TryKeyFile(const QByteArray& user, const QString& file, const TSftpLogin& login, QStringList& tried);
    bool TryKeyboardInteractive(const QByteArray& user, const QString& password, QStringList& tried);
    bool TryPassword(const QByteArray& user, const QString& password, QStringList& tried);

    TSftpAttributes StatAs(const QString& path, int how);
    void SetAttributes(const QString& path, _LIBSSH2_SFTP_ATTRIBUTES& attributes);
    _LIBSSH2_SFTP_HANDLE* Open(const QString& path, unsigned long flags, long mode, int type);
    void Close(_LIBSSH2_SFTP_HANDLE* handle);
    // After a failure: the handle is gone with the connection, or closed
    // with what error there may be left unsaid.
    void CloseAfterFailure(_LIBSSH2_SFTP_HANDLE* handle);
    char* TransferBuffer();

    TSftpWaitHook FWaitHook;
    int FTimeoutMs = 0;
    int FSocket = -1;
    _LIBSSH2_SESSION* FSession = nullptr;
    _LIBSSH2_SFTP* FSftp = nullptr;
    QByteArray FHostKey;
    QString FHost;
    int FPort = 0;
    QDeadlineTimer FConnectDeadline{QDeadlineTimer::Forever};
    QElapsedTimer FLastActivity;
    QElapsedTimer FLastHook;
    // Every block libssh2 holds for the session: what it has not freed when
    // the connection is dropped (requests still in flight, open handles) is
    // freed with it.
    std::unordered_set<void*> FSessionBlocks;
    // For the keyboard-interactive answers, which libssh2 asks through a
    // plain function.
    QByteArray FKeyboardAnswer;
    int FPromptsAnswered = 0;
    std::unique_ptr<char[]> FTransferBuffer;
};
