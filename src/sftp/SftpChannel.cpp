#include "sftp/SftpChannel.h"

#include <QFile>
#include <QFileInfo>

#include <libssh2.h>
#include <libssh2_sftp.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// libssh2 keeps about a buffer's worth of requests in flight: on loopback
// 4 MiB moved a file fastest both ways. A download asks for no more than the
// rest of the file, though: libssh2 requests four times what it is asked for
// at once, and a small file would cost hundreds of requests past its end.
constexpr size_t TransferBufferSize = 4 << 20;
constexpr int NameBufferSize = 4096;
// How often a transfer whose data flows without waits lets the hook run.
constexpr int BusyHookIntervalMs = 1;
// Tries to free what libssh2 holds once the socket is shut: it answers at
// once then, but may still say EAGAIN.
constexpr int FreeTries = 3;

const int LibraryReady = libssh2_init(0);

// A name's addresses come from a thread of their own, so that a slow
// resolver never blocks the waits; what it finds is freed by whoever is
// last: the thread, or a wait that gave up on it.
struct TLookup {
    std::atomic<bool> Done{false};
    int Error = 0;
    addrinfo* Result = nullptr;
    ~TLookup()
    {
        if (Result)
            freeaddrinfo(Result);
    }
};

addrinfo Hints(int flags)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = flags;
    return hints;
}

TSftpAttributes AttributesOf(const LIBSSH2_SFTP_ATTRIBUTES& raw)
{
    TSftpAttributes attributes;
    if (raw.flags & LIBSSH2_SFTP_ATTR_SIZE)
        attributes.Size = qint64(raw.filesize);
    if (raw.flags & LIBSSH2_SFTP_ATTR_ACMODTIME)
        attributes.ModifiedSecs = qint64(raw.mtime);
    if (raw.flags & LIBSSH2_SFTP_ATTR_PERMISSIONS) {
        attributes.Permissions = int(raw.permissions & 07777);
        switch (raw.permissions & LIBSSH2_SFTP_S_IFMT) {
        case LIBSSH2_SFTP_S_IFREG: attributes.Type = TSftpFileType::File; break;
        case LIBSSH2_SFTP_S_IFDIR: attributes.Type = TSftpFileType::Folder; break;
        case LIBSSH2_SFTP_S_IFLNK: attributes.Type = TSftpFileType::Link; break;
        default: attributes.Type = TSftpFileType::Other; break;
        }
    }
    return attributes;
}

// Whether a private key file needs a passphrase: PEM says so in its
// headers, OpenSSH's own format names its cipher ("none" or another).
bool KeyFileIsEncrypted(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = file.read(64 * 1024);
    if (text.contains("ENCRYPTED"))
        return true;
    const QByteArray begin = "-----BEGIN OPENSSH PRIVATE KEY-----";
    const int start = text.indexOf(begin);
    const int end = text.indexOf("-----END", start + 1);
    if (start < 0 || end < 0)
        return false;
    const QByteArray blob = QByteArray::fromBase64(text.mid(start + begin.size(), end - start - begin.size()).simplified().replace(' ', ""));
    const QByteArray magic("openssh-key-v1\0", 15);
    if (!blob.startsWith(magic) || blob.size() < magic.size() + 4)
        return false;
    const char* length = blob.constData() + magic.size();
    const quint32 size = (quint8(length[0]) << 24) | (quint8(length[1]) << 16) | (quint8(length[2]) << 8) | quint8(length[3]);
    return blob.mid(magic.size() + 4, int(size)) != "none";
}
}  // namespace

// libssh2 asks keyboard-interactive prompts through a plain function; the
// session's abstract pointer is the channel.
struct TKeyboardAnswers {
    static void Answer(const char*, int, const char*, int, int count, const LIBSSH2_USERAUTH_KBDINT_PROMPT*,
                       LIBSSH2_USERAUTH_KBDINT_RESPONSE* responses, void** abstract)
    {
        auto* channel = static_cast<TSftpChannel*>(*abstract);
        for (int i = 0; i < count; ++i) {
            // libssh2 frees each answer with free().
            responses[i].text = strndup(channel->FKeyboardAnswer.constData(), size_t(channel->FKeyboardAnswer.size()));
            responses[i].length = responses[i].text ? unsigned(channel->FKeyboardAnswer.size()) : 0;
        }
        channel->FPromptsAnswered += count;
    }
};

// The session's memory, through the channel (the session's abstract pointer).
struct TSessionMemory {
    static std::unordered_set<void*>& Blocks(void** abstract)
    {
        return static_cast<TSftpChannel*>(*abstract)->FSessionBlocks;
    }
    static void* Allocate(size_t size, void** abstract)
    {
        void* block = malloc(size);
        if (block)
            Blocks(abstract).insert(block);
        return block;
    }
    static void* Reallocate(void* block, size_t size, void** abstract)
    {
        void* moved = realloc(block, size);
        if (moved) {
            Blocks(abstract).erase(block);
            Blocks(abstract).insert(moved);
        }
        return moved;
    }
    // Also the keyboard-interactive answers, which were never the session's.
    static void Free(void* block, void** abstract)
    {
        Blocks(abstract).erase(block);
        free(block);
    }
};

TSftpChannel::TSftpChannel(TSftpWaitHook waitHook) : FWaitHook(std::move(waitHook))
{
    Q_UNUSED(LibraryReady);
}

TSftpChannel::~TSftpChannel()
{
    Abort();
}

// --- waits ------------------------------------------------------------------

bool TSftpChannel::WaitForSocket(bool read, bool write)
{
    pollfd watched{FSocket, short((read ? POLLIN : 0) | (write ? POLLOUT : 0)), 0};
    const int ready = FSocket >= 0 ? ::poll(&watched, 1, PollSliceMs) : ::poll(nullptr, 0, PollSliceMs);
    if (ready > 0)
        FLastActivity.restart();
    Consult(read, write);
    return ready > 0;
}

void TSftpChannel::WaitForSession()
{
    const int directions = libssh2_session_block_directions(FSession);
    const bool write = directions & LIBSSH2_SESSION_BLOCK_OUTBOUND;
    WaitForSocket((directions & LIBSSH2_SESSION_BLOCK_INBOUND) || !write, write);
}

void TSftpChannel::CallHookWhileBusy()
{
    FLastActivity.restart();
    if (FLastHook.isValid() && !FLastHook.hasExpired(BusyHookIntervalMs))
        return;
    Consult(true, false);
}

void TSftpChannel::Consult(bool read, bool write)
{
    const TSftpWaitVerdict verdict = FWaitHook ? FWaitHook(TSftpWait{FSocket, read, write}) : TSftpWaitVerdict::Go;
    FLastHook.start();
    if (verdict == TSftpWaitVerdict::Stop)
        Fail(TSftpErrorKind::Stopped, QStringLiteral("Stopped"));
    if (verdict == TSftpWaitVerdict::TimeOut || FConnectDeadline.hasExpired()
        || (FTimeoutMs > 0 && FLastActivity.isValid() && FLastActivity.hasExpired(FTimeoutMs)))
        Fail(TSftpErrorKind::TimedOut, QStringLiteral("Timed out"));
}

// The idle time-out counts from the start of each request.
template <typename TCall>
int TSftpChannel::Retry(TCall call)
{
    FLastActivity.restart();
    for (;;) {
        const auto rc = call();
        if (rc != LIBSSH2_ERROR_EAGAIN)
            return int(rc);
        WaitForSession();
    }
}

template <typename TCall>
auto TSftpChannel::RetryPointer(TCall call)
{
    FLastActivity.restart();
    for (;;) {
        const auto result = call();
        if (result || libssh2_session_last_errno(FSession) != LIBSSH2_ERROR_EAGAIN)
            return result;
        WaitForSession();
    }
}

// --- failures ---------------------------------------------------------------

void TSftpChannel::Fail(TSftpErrorKind kind, const QString& reason, int status)
{
    // Only a refusal leaves libssh2 where it can go on.
    if (kind != TSftpErrorKind::Refused && kind != TSftpErrorKind::LocalFile && kind != TSftpErrorKind::HostKey)
        Abort();
    throw ESftpError(kind, reason, status);
}

void TSftpChannel::FailFromSession(const QString& doing, int rc)
{
    if (rc == LIBSSH2_ERROR_SFTP_PROTOCOL && FSftp) {
        const int status = int(libssh2_sftp_last_error(FSftp));
        Fail(TSftpErrorKind::Refused, SftpStatusText(status), status);
    }
    char* message = nullptr;
    if (FSession)
        libssh2_session_last_error(FSession, &message, nullptr, 0);
    const QString detail = message && *message ? QString::fromUtf8(message) : QStringLiteral("error %1").arg(rc);
    switch (rc) {
    case LIBSSH2_ERROR_SOCKET_SEND:
    case LIBSSH2_ERROR_SOCKET_RECV:
    case LIBSSH2_ERROR_SOCKET_DISCONNECT:
    case LIBSSH2_ERROR_SOCKET_TIMEOUT:
    case LIBSSH2_ERROR_CHANNEL_CLOSED:
    case LIBSSH2_ERROR_CHANNEL_EOF_SENT:
        Fail(TSftpErrorKind::Connection, "Connection lost (" + doing + "): " + detail);
    default:
        Fail(TSftpErrorKind::Protocol, doing + ": " + detail);
    }
}

void TSftpChannel::RequireSftp() const
{
    if (!FSftp)
        throw ESftpError(TSftpErrorKind::Connection, QStringLiteral("Not connected"));
}

// --- connection -------------------------------------------------------------

void TSftpChannel::Connect(const QString& host, int port, int timeoutMs)
{
    Abort();
    FHost = host;
    FPort = port;
    FHostKey.clear();
    FLastActivity.start();
    FConnectDeadline = QDeadlineTimer(timeoutMs > 0 ? qint64(timeoutMs) : -1);
    OpenSocket(host, port);

    FSession = libssh2_session_init_ex(&TSessionMemory::Allocate, &TSessionMemory::Free, &TSessionMemory::Reallocate, this);
    if (!FSession)
        Fail(TSftpErrorKind::Protocol, QStringLiteral("Cannot start an SSH session"));
    libssh2_session_set_blocking(FSession, 0);
    const int rc = Retry([&] { return libssh2_session_handshake(FSession, FSocket); });
    if (rc != 0)
        FailFromSession(QStringLiteral("SSH handshake"), rc);
    size_t length = 0;
    int type = 0;
    const char* key = libssh2_session_hostkey(FSession, &length, &type);
    FHostKey = QByteArray(key, key ? int(length) : 0);
    FConnectDeadline = QDeadlineTimer(QDeadlineTimer::Forever);
}

void TSftpChannel::OpenSocket(const QString& host, int port)
{
    const QByteArray name = host.toUtf8();
    const QByteArray service = QByteArray::number(port);
    auto lookup = std::make_shared<TLookup>();
    const addrinfo numeric = Hints(AI_NUMERICHOST | AI_NUMERICSERV);
    if (getaddrinfo(name.constData(), service.constData(), &numeric, &lookup->Result) != 0) {
        lookup->Result = nullptr;
        std::thread([lookup, name, service] {
            const addrinfo hints = Hints(AI_NUMERICSERV | AI_ADDRCONFIG);
            lookup->Error = getaddrinfo(name.constData(), service.constData(), &hints, &lookup->Result);
            lookup->Done = true;
        }).detach();
        while (!lookup->Done)
            WaitForSocket(false, false);
        if (lookup->Error != 0)
            Fail(TSftpErrorKind::Connection,
                 "Cannot find the host " + host + ": " + QString::fromLocal8Bit(gai_strerror(lookup->Error)));
    }

    int error = 0;
    for (const addrinfo* address = lookup->Result; address; address = address->ai_next) {
        FSocket = ::socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                           address->ai_protocol);
        if (FSocket < 0) {
            error = errno;
            continue;
        }
        if (::connect(FSocket, address->ai_addr, address->ai_addrlen) != 0) {
            error = errno;
            if (error == EINPROGRESS) {
                while (!WaitForSocket(false, true)) {
                }
                socklen_t size = sizeof error;
                getsockopt(FSocket, SOL_SOCKET, SO_ERROR, &error, &size);
            }
        }
        if (error == 0) {
            const int on = 1;  // requests are small and answered one by one
            setsockopt(FSocket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            return;
        }
        ::close(FSocket);
        FSocket = -1;
    }
    Fail(TSftpErrorKind::Connection, QStringLiteral("Cannot connect to %1 port %2: %3")
                                         .arg(host)
                                         .arg(port)
                                         .arg(QString::fromLocal8Bit(strerror(error ? error : EHOSTUNREACH))));
}

void TSftpChannel::Disconnect()
{
    if (!FSession)
        return;
    try {
        if (FSftp) {
            Retry([&] { return libssh2_sftp_shutdown(FSftp); });
            FSftp = nullptr;  // freed, whatever it answered
        }
        Retry([&] { return libssh2_session_disconnect(FSession, "Goodbye"); });
    } catch (const ESftpError&) {
        return;  // dropped already
    }
    Abort();
}

void TSftpChannel::Abort()
{
    // Shut but still open, so libssh2 sends nowhere else while it lets go.
    if (FSocket >= 0)
        ::shutdown(FSocket, SHUT_RDWR);
    for (int i = 0; FSftp && i < FreeTries; ++i)
        if (libssh2_sftp_shutdown(FSftp) != LIBSSH2_ERROR_EAGAIN)
            break;
    FSftp = nullptr;
    for (int i = 0; FSession && i < FreeTries; ++i)
        if (libssh2_session_free(FSession) != LIBSSH2_ERROR_EAGAIN)
            break;
    FSession = nullptr;
    // libssh2 lets go of neither open handles nor requests in flight once
    // it cannot tell the server; it will not touch them again.
    for (void* block : FSessionBlocks)
        free(block);
    FSessionBlocks.clear();
    if (FSocket >= 0)
        ::close(FSocket);
    FSocket = -1;
    FConnectDeadline = QDeadlineTimer(QDeadlineTimer::Forever);
}

THostKeyCheck TSftpChannel::CheckHostKey(const QString& knownHostsFile) const
{
    if (FHostKey.isEmpty())
        throw ESftpError(TSftpErrorKind::HostKey, QStringLiteral("No host key: not connected"));
    return CheckKnownHost(knownHostsFile, FHost, FPort, FHostKey);
}

void TSftpChannel::TrustHostKey(const QString& knownHostsFile, bool hashed) const
{
    if (FHostKey.isEmpty())
        throw ESftpError(TSftpErrorKind::HostKey, QStringLiteral("No host key: not connected"));
    AddKnownHost(knownHostsFile, FHost, FPort, FHostKey, hashed);
}

// --- login ------------------------------------------------------------------

void TSftpChannel::Login(const TSftpLogin& login)
{
    if (!FSession)
        throw ESftpError(TSftpErrorKind::Connection, QStringLiteral("Not connected"));
    const QByteArray user = login.User.toUtf8();
    const char* list = RetryPointer([&] { return libssh2_userauth_list(FSession, user.constData(), unsigned(user.size())); });
    bool in = false;
    QStringList offered;
    if (list)
        offered = QString::fromLatin1(list).split(',', Qt::SkipEmptyParts);
    else if (libssh2_userauth_authenticated(FSession))
        in = true;  // the server let the user in without asking
    else
        FailFromSession(QStringLiteral("Login"), libssh2_session_last_errno(FSession));

    // OpenSSH's order: the agent, key files, keyboard-interactive, password.
    QStringList tried;
    if (!in && offered.contains("publickey")) {
        in = login.UseAgent && TryAgent(user, tried);
        for (const QString& file : login.KeyFiles)
            in = in || TryKeyFile(user, file, login, tried);
    }
    if (!in && !login.Password.isEmpty()) {
        FPromptsAnswered = 0;
        if (offered.contains("keyboard-interactive"))
            in = TryKeyboardInteractive(user, login.Password, tried);
        // The same password once more would only be refused again.
        if (!in && offered.contains("password") && FPromptsAnswered == 0)
            in = TryPassword(user, login.Password, tried);
    }
    if (!in)
        Fail(TSftpErrorKind::Login, QStringLiteral("Login refused for %1: the server offers %2; tried %3")
                                        .arg(login.User, offered.join(", "),
                                             tried.isEmpty() ? QStringLiteral("none of them") : tried.join(", ")));

    FSftp = RetryPointer([&] { return libssh2_sftp_init(FSession); });
    if (!FSftp)
        FailFromSession(QStringLiteral("Starting SFTP"), libssh2_session_last_errno(FSession));
}

bool TSftpChannel::TryAgent(const QByteArray& user, QStringList& tried)
{
    if (qEnvironmentVariableIsEmpty("SSH_AUTH_SOCK"))
        return false;
    std::unique_ptr<LIBSSH2_AGENT, void (*)(LIBSSH2_AGENT*)> agent(libssh2_agent_init(FSession), [](LIBSSH2_AGENT* a) {
        if (a) {
            libssh2_agent_disconnect(a);
            libssh2_agent_free(a);
        }
    });
    if (!agent || libssh2_agent_connect(agent.get()) != 0 || libssh2_agent_list_identities(agent.get()) != 0) {
        tried << QStringLiteral("agent (not reachable)");
        return false;
    }
    int keys = 0;
    libssh2_agent_publickey* identity = nullptr;
    libssh2_agent_publickey* previous = nullptr;
    while (libssh2_agent_get_identity(agent.get(), &identity, previous) == 0) {
        ++keys;
        if (Retry([&] { return libssh2_agent_userauth(agent.get(), user.constData(), identity); }) == 0)
            return true;
        previous = identity;
    }
    tried << QStringLiteral("agent (%1 keys, refused)").arg(keys);
    return false;
}

bool TSftpChannel::TryKeyFile(const QByteArray& user, const QString& file, const TSftpLogin& login, QStringList& tried)
{
    if (!QFileInfo(file).isFile()) {
        tried << "key file " + file + " (missing)";
        return false;
    }
    QByteArray passphrase;
    if (KeyFileIsEncrypted(file)) {
        std::optional<QString> given = login.Passphrase;
        if (login.Passphrase.isEmpty())
            given = login.OnPassphrase ? login.OnPassphrase(file) : std::nullopt;
        if (!given) {
            tried << "key file " + file + " (no passphrase)";
            return false;
        }
        passphrase = given->toUtf8();
    }
    const QByteArray path = QFile::encodeName(file);
    const int rc = Retry([&] {
        return libssh2_userauth_publickey_fromfile_ex(FSession, user.constData(), unsigned(user.size()), nullptr,
                                                      path.constData(), passphrase.constData());
    });
    if (rc == 0)
        return true;
    tried << "key file " + file
                 + (rc == LIBSSH2_ERROR_FILE ? QStringLiteral(" (unreadable, or a wrong passphrase)") : QStringLiteral(" (refused)"));
    return false;
}

bool TSftpChannel::TryKeyboardInteractive(const QByteArray& user, const QString& password, QStringList& tried)
{
    FKeyboardAnswer = password.toUtf8();
    const int rc = Retry([&] {
        return libssh2_userauth_keyboard_interactive_ex(FSession, user.constData(), unsigned(user.size()),
                                                        &TKeyboardAnswers::Answer);
    });
    FKeyboardAnswer.fill('\0');
    FKeyboardAnswer.clear();
    if (rc == 0)
        return true;
    tried << QStringLiteral("keyboard-interactive (refused)");
    return false;
}

bool TSftpChannel::TryPassword(const QByteArray& user, const QString& password, QStringList& tried)
{
    QByteArray secret = password.toUtf8();
    const int rc = Retry([&] {
        return libssh2_userauth_password_ex(FSession, user.constData(), unsigned(user.size()), secret.constData(),
                                            unsigned(secret.size()), nullptr);
    });
    secret.fill('\0');
    if (rc == 0)
        return true;
    tried << (rc == LIBSSH2_ERROR_PASSWORD_EXPIRED ? QStringLiteral("password (expired)") : QStringLiteral("password (refused)"));
    return false;
}

// --- SFTP requests ----------------------------------------------------------

QString TSftpChannel::RealPath(const QString& path)
{
    RequireSftp();
    const QByteArray name = path.toUtf8();
    QByteArray target(NameBufferSize, '\0');
    const int rc = Retry([&] {
        return libssh2_sftp_symlink_ex(FSftp, name.constData(), unsigned(name.size()), target.data(),
                                       unsigned(target.size()), LIBSSH2_SFTP_REALPATH);
    });
    if (rc < 0)
        FailFromSession(QStringLiteral("realpath"), rc);
    return QString::fromUtf8(target.constData(), rc);
}

TSftpAttributes TSftpChannel::Stat(const QString& path)
{
    return StatAs(path, LIBSSH2_SFTP_STAT);
}

TSftpAttributes TSftpChannel::LStat(const QString& path)
{
    return StatAs(path, LIBSSH2_SFTP_LSTAT);
}

TSftpAttributes TSftpChannel::StatAs(const QString& path, int how)
{
    RequireSftp();
    const QByteArray name = path.toUtf8();
    LIBSSH2_SFTP_ATTRIBUTES raw{};
    const int rc = Retry([&] { return libssh2_sftp_stat_ex(FSftp, name.constData(), unsigned(name.size()), how, &raw); });
    if (rc < 0)
        FailFromSession(QStringLiteral("stat"), rc);
    return AttributesOf(raw);
}

void TSftpChannel::ReadFolder(const QString& path, const std::function<void(const TSftpEntry&)>& onEntry)
{
    LIBSSH2_SFTP_HANDLE* handle = Open(path, 0, 0, LIBSSH2_SFTP_OPENDIR);
    try {
        QByteArray name(NameBufferSize, '\0');
        QByteArray longName(NameBufferSize, '\0');
        for (;;) {
            LIBSSH2_SFTP_ATTRIBUTES raw{};
            const int rc = Retry([&] {
                return libssh2_sftp_readdir_ex(handle, name.data(), size_t(name.size()), longName.data(),
                                               size_t(longName.size()), &raw);
            });
            if (rc == 0)
                break;
            if (rc < 0)
                FailFromSession(QStringLiteral("readdir"), rc);
            onEntry(TSftpEntry{QByteArray(name.constData(), rc), QByteArray(longName.constData()), AttributesOf(raw)});
            CallHookWhileBusy();
        }
    } catch (...) {
        CloseAfterFailure(handle);
        throw;
    }
    Close(handle);
}

void TSftpChannel::OnPath(const QString& doing, const QString& path,
                          const std::function<int(const char*, unsigned)>& request)
{
    RequireSftp();
    const QByteArray name = path.toUtf8();
    const int rc = Retry([&] { return request(name.constData(), unsigned(name.size())); });
    if (rc < 0)
        FailFromSession(doing, rc);
}

void TSftpChannel::MakeFolder(const QString& path, int permissions)
{
    OnPath(QStringLiteral("mkdir"), path,
           [&](const char* name, unsigned length) { return libssh2_sftp_mkdir_ex(FSftp, name, length, permissions); });
}

void TSftpChannel::RemoveFolder(const QString& path)
{
    OnPath(QStringLiteral("rmdir"), path,
           [&](const char* name, unsigned length) { return libssh2_sftp_rmdir_ex(FSftp, name, length); });
}

void TSftpChannel::RemoveFile(const QString& path)
{
    OnPath(QStringLiteral("remove"), path,
           [&](const char* name, unsigned length) { return libssh2_sftp_unlink_ex(FSftp, name, length); });
}

void TSftpChannel::Rename(const QString& from, const QString& to)
{
    RequireSftp();
    const QByteArray source = from.toUtf8();
    const QByteArray target = to.toUtf8();
    const int rc = Retry([&] {
        return libssh2_sftp_rename_ex(FSftp, source.constData(), unsigned(source.size()), target.constData(),
                                      unsigned(target.size()),
                                      LIBSSH2_SFTP_RENAME_OVERWRITE | LIBSSH2_SFTP_RENAME_ATOMIC
                                          | LIBSSH2_SFTP_RENAME_NATIVE);
    });
    if (rc < 0)
        FailFromSession(QStringLiteral("rename"), rc);
}

void TSftpChannel::SetPermissions(const QString& path, int permissions)
{
    LIBSSH2_SFTP_ATTRIBUTES raw{};
    raw.flags = LIBSSH2_SFTP_ATTR_PERMISSIONS;
    raw.permissions = (unsigned long)(permissions & 07777);
    SetAttributes(path, raw);
}

void TSftpChannel::SetTimes(const QString& path, qint64 accessedSecs, qint64 modifiedSecs)
{
    LIBSSH2_SFTP_ATTRIBUTES raw{};
    raw.flags = LIBSSH2_SFTP_ATTR_ACMODTIME;
    raw.atime = (unsigned long)accessedSecs;
    raw.mtime = (unsigned long)modifiedSecs;
    SetAttributes(path, raw);
}

void TSftpChannel::SetAttributes(const QString& path, LIBSSH2_SFTP_ATTRIBUTES& attributes)
{
    RequireSftp();
    const QByteArray name = path.toUtf8();
    const int rc = Retry([&] {
        return libssh2_sftp_stat_ex(FSftp, name.constData(), unsigned(name.size()), LIBSSH2_SFTP_SETSTAT, &attributes);
    });
    if (rc < 0)
        FailFromSession(QStringLiteral("setstat"), rc);
}

// --- files ------------------------------------------------------------------

LIBSSH2_SFTP_HANDLE* TSftpChannel::Open(const QString& path, unsigned long flags, long mode, int type)
{
    RequireSftp();
    const QByteArray name = path.toUtf8();
    LIBSSH2_SFTP_HANDLE* handle = RetryPointer(
        [&] { return libssh2_sftp_open_ex(FSftp, name.constData(), unsigned(name.size()), flags, mode, type); });
    if (!handle)
        FailFromSession(QStringLiteral("open"), libssh2_session_last_errno(FSession));
    return handle;
}

void TSftpChannel::Close(LIBSSH2_SFTP_HANDLE* handle)
{
    const int rc = Retry([&] { return libssh2_sftp_close_handle(handle); });
    if (rc < 0)
        FailFromSession(QStringLiteral("close"), rc);
}

void TSftpChannel::CloseAfterFailure(LIBSSH2_SFTP_HANDLE* handle)
{
    if (!FSftp)
        return;
    try {
        Close(handle);
    } catch (const ESftpError&) {
    }
}

char* TSftpChannel::TransferBuffer()
{
    // Kept from one transfer to the next: 4 MiB touched afresh for each of
    // many small files costs more than the files.
    if (!FTransferBuffer)
        FTransferBuffer = std::make_unique_for_overwrite<char[]>(TransferBufferSize);
    return FTransferBuffer.get();
}

qint64 TSftpChannel::Download(const QString& path, qint64 offset, const TSink& sink, const TProgress& progress,
                              qint64 size)
{
    LIBSSH2_SFTP_HANDLE* handle = Open(path, LIBSSH2_FXF_READ, 0, LIBSSH2_SFTP_OPENFILE);
    qint64 done = 0;
    try {
        if (offset > 0)
            libssh2_sftp_seek64(handle, libssh2_uint64_t(offset));
        char* buffer = TransferBuffer();
        // One byte more than the rest, so the read that sees the end is the next one.
        const size_t length = size < 0 ? TransferBufferSize
                                        : size_t(std::clamp<qint64>(size - offset + 1, 1, TransferBufferSize));
        FLastActivity.restart();
        for (;;) {
            const ssize_t got = libssh2_sftp_read(handle, buffer, length);
            if (got == LIBSSH2_ERROR_EAGAIN) {
                WaitForSession();
                continue;
            }
            if (got < 0)
                FailFromSession(QStringLiteral("read"), int(got));
            if (got == 0)
                break;
            sink(buffer, got);
            done += got;
            if (progress)
                progress(done);
            CallHookWhileBusy();
        }
    } catch (...) {
        CloseAfterFailure(handle);
        throw;
    }
    Close(handle);
    return done;
}

qint64 TSftpChannel::Upload(const QString& path, qint64 offset, const TSource& source, const TProgress& progress)
{
    const unsigned long flags = LIBSSH2_FXF_WRITE | LIBSSH2_FXF_CREAT | (offset == 0 ? LIBSSH2_FXF_TRUNC : 0);
    LIBSSH2_SFTP_HANDLE* handle = Open(path, flags, 0644, LIBSSH2_SFTP_OPENFILE);
    qint64 done = 0;
    try {
        if (offset == AtEnd) {
            LIBSSH2_SFTP_ATTRIBUTES raw{};
            const int rc = Retry([&] { return libssh2_sftp_fstat_ex(handle, &raw, 0); });
            if (rc < 0)
                FailFromSession(QStringLiteral("fstat"), rc);
            offset = qint64(raw.filesize);
        }
        if (offset > 0)
            libssh2_sftp_seek64(handle, libssh2_uint64_t(offset));
        char* buffer = TransferBuffer();
        FLastActivity.restart();
        for (;;) {
            const qint64 filled = source(buffer, qint64(TransferBufferSize));
            if (filled <= 0)
                break;
            // After EAGAIN libssh2 wants the same data again; what it
            // returns is acknowledged by the server.
            for (qint64 sent = 0; sent < filled;) {
                const ssize_t written = libssh2_sftp_write(handle, buffer + sent, size_t(filled - sent));
                if (written == LIBSSH2_ERROR_EAGAIN) {
                    WaitForSession();
                    continue;
                }
                if (written < 0)
                    FailFromSession(QStringLiteral("write"), int(written));
                sent += written;
                done += written;
                if (progress)
                    progress(done);
                CallHookWhileBusy();
            }
        }
    } catch (...) {
        CloseAfterFailure(handle);
        throw;
    }
    Close(handle);
    return done;
}
