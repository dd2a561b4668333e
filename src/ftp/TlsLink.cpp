/*
 * Runs TLS over a non-blocking descriptor with OpenSSL. TTlsContext owns the SSL_CTX, the
 * fingerprints the user accepted and up to eight resumable sessions. TTlsLink drives one SSL
 * object through a custom BIO that sends and receives on the socket with MSG_DONTWAIT. The context
 * stores a pointer to itself in the SSL_CTX ex-data so the new-session callback can hand each
 * resumable session back to it, and each new link takes one through TakeSession. Handshake is
 * called repeatedly, with the caller polling between WantRead and WantWrite, and UntrustedReason
 * is judged only after Done; Read, Peek and Write share Finish to turn SSL results into counts.
 */
#include "ftp/TlsLink.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <cstring>
#include <sys/socket.h>

namespace {

int ContextIndex()
{
    // The slot is registered once, on first use, and every context stores its self-pointer in that
    // same slot.
    static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

// Every session the server hands out replaces the one kept for the data
// connections: a TLS 1.3 ticket may be good for one resumption only.
int KeepNewSession(SSL* ssl, SSL_SESSION* session)
{
    // The pointer is null once the context's destructor has cleared it; returning 0 then leaves
    // the session to OpenSSL, while returning 1 hands the reference to KeepSession.
    auto* context = static_cast<TTlsContext*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), ContextIndex()));
    if (!context || !SSL_SESSION_is_resumable(session))
        return 0;
    context->KeepSession(session);
    return 1;
}

// The oldest queued OpenSSL error as a short reason ("certificate verify
// failed"); the queue is emptied.
QString TakeOpenSslError()
{
    QString reason;
    // Every queued error is drained, but only the first one's reason is kept; an error without a
    // reason string is shown by its number in hex.
    while (const unsigned long error = ERR_get_error()) {
        if (!reason.isEmpty())
            continue;
        const char* text = ERR_reason_error_string(error);
        reason = text ? QString::fromLatin1(text) : QStringLiteral("TLS error %1").arg(error, 0, 16);
    }
    return reason;
}

// The peer closed the connection without close_notify; the error, if
// queued, is taken.
bool TakeUnexpectedEof()
{
    // It only peeks, so for any other error the queue stays intact for TakeOpenSslError.
    if (ERR_GET_REASON(ERR_peek_error()) != SSL_R_UNEXPECTED_EOF_WHILE_READING)
        return false;
    ERR_clear_error();
    return true;
}

bool IsNumericAddress(const QByteArray& host)
{
    // An in6_addr is large enough for either family; the parsed value itself is discarded, only
    // success counts.
    in6_addr any{};
    return ::inet_pton(AF_INET, host.constData(), &any) == 1 || ::inet_pton(AF_INET6, host.constData(), &any) == 1;
}

// A socket BIO whose sends never raise SIGPIPE (OpenSSL's own uses plain
// send); the descriptor stays the component's and is not closed here.
int SocketWrite(BIO* bio, const char* bytes, int length)
{
    BIO_clear_retry_flags(bio);
    // The descriptor travels as the BIO's data pointer and is cast back to int; MSG_DONTWAIT keeps
    // the call from blocking even on a blocking descriptor.
    const ssize_t sent = ::send(int(reinterpret_cast<intptr_t>(BIO_get_data(bio))), bytes, size_t(length),
                                MSG_NOSIGNAL | MSG_DONTWAIT);
    // EAGAIN and EINTR set the retry flag, so SSL_get_error reports WANT_WRITE; any other failure
    // returns -1 with errno left for the caller to read.
    if (sent < 0 && (errno == EAGAIN || errno == EINTR))
        BIO_set_retry_write(bio);
    return int(sent);
}

int SocketRead(BIO* bio, char* into, int length)
{
    BIO_clear_retry_flags(bio);
    const ssize_t received = ::recv(int(reinterpret_cast<intptr_t>(BIO_get_data(bio))), into, size_t(length),
                                    MSG_DONTWAIT);
    // A 0 from recv, the peer's close, is passed on without a retry flag.
    if (received < 0 && (errno == EAGAIN || errno == EINTR))
        BIO_set_retry_read(bio);
    return int(received);
}

long SocketControl(BIO*, int command, long, void*)
{
    // Flush reports success because this BIO buffers nothing; every other control command answers
    // 0.
    return command == BIO_CTRL_FLUSH ? 1 : 0;
}

int SocketCreate(BIO* bio)
{
    // Marking the BIO initialized lets OpenSSL read and write through it at once.
    BIO_set_init(bio, 1);
    return 1;
}

BIO_METHOD* SocketMethod()
{
    static BIO_METHOD* const method = [] {
        // The method is built once and kept for the process; BIO_get_new_index gives it a type
        // number of its own.
        BIO_METHOD* made = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "vellomat socket");
        BIO_meth_set_write(made, SocketWrite);
        BIO_meth_set_read(made, SocketRead);
        BIO_meth_set_ctrl(made, SocketControl);
        BIO_meth_set_create(made, SocketCreate);
        return made;
    }();
    return method;
}

} // namespace

// ---------------------------------------------------------------------------
// TTlsContext

TTlsContext::TTlsContext() : FContext(SSL_CTX_new(TLS_client_method()))
{
    // Without a context, links made from it get no SSL object, and their Handshake reports this
    // error text.
    if (!FContext) {
        FErrorText = TakeOpenSslError();
        return;
    }
    SSL_CTX_set_min_proto_version(FContext, TLS1_2_VERSION);
    SSL_CTX_set_default_verify_paths(FContext);
    // Judged after the handshake, so that the user can be asked about a
    // certificate that does not verify; nothing is sent before that.
    SSL_CTX_set_verify(FContext, SSL_VERIFY_NONE, nullptr);
    // Partial writes let SSL_write return fewer bytes than asked for. A moving buffer lets a retry
    // after WANT_WRITE pass a different pointer holding the same bytes.
    SSL_CTX_set_mode(FContext, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    // With no internal store, new sessions reach only KeepNewSession, and the context keeps them
    // in FSessions.
    SSL_CTX_set_session_cache_mode(FContext, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
    SSL_CTX_sess_set_new_cb(FContext, KeepNewSession);
    SSL_CTX_set_ex_data(FContext, ContextIndex(), this);
}

TTlsContext::~TTlsContext()
{
    if (FContext)
        SSL_CTX_set_ex_data(FContext, ContextIndex(), nullptr);  // links may outlive it briefly
    // Each kept session holds one reference, released here.
    for (SSL_SESSION* session : std::as_const(FSessions))
        SSL_SESSION_free(session);
    if (FContext)
        SSL_CTX_free(FContext);
}

bool TTlsContext::AddCaFile(const QString& fileName)
{
    // Clearing first makes the reason taken on failure belong to this load only.
    ERR_clear_error();
    if (FContext && SSL_CTX_load_verify_locations(FContext, fileName.toLocal8Bit().constData(), nullptr) == 1)
        return true;
    const QString reason = TakeOpenSslError();
    FErrorText = fileName + QStringLiteral(": no CA certificates could be read")
        + (reason.isEmpty() ? QString() : QStringLiteral(" (") + reason + QLatin1Char(')'));
    return false;
}

void TTlsContext::TrustFingerprint(const QString& fingerprint)
{
    const QString normalized = NormalizedFingerprint(fingerprint);
    // Text that does not normalize is ignored, and a fingerprint already trusted is not added
    // twice.
    if (!normalized.isEmpty() && !FTrusted.contains(normalized))
        FTrusted << normalized;
}

bool TTlsContext::IsTrusted(const QString& fingerprint) const
{
    const QString normalized = NormalizedFingerprint(fingerprint);
    return !normalized.isEmpty() && FTrusted.contains(normalized);
}

void TTlsContext::KeepSession(SSL_SESSION* session)
{
    constexpr qsizetype kKept = 8;
    FSessions << session;
    // Only the newest eight are kept: adding a ninth frees the oldest.
    while (FSessions.size() > kKept)
        SSL_SESSION_free(FSessions.takeFirst());
}

SSL_SESSION* TTlsContext::TakeSession()
{
    if (FSessions.isEmpty())
        return nullptr;
    SSL_SESSION* newest = FSessions.last();
    // A TLS 1.3 session is removed only while another one remains. With two kept, the first call
    // takes the newest, and the second shares the one left.
    if (SSL_SESSION_get_protocol_version(newest) == TLS1_3_VERSION && FSessions.size() > 1)
        return FSessions.takeLast();
    // The list keeps its own reference and the caller gets a new one.
    SSL_SESSION_up_ref(newest);
    return newest;
}

QString TTlsContext::NormalizedFingerprint(const QString& text)
{
    QString hex = text.trimmed();
    if (hex.startsWith(QLatin1String("SHA256:"), Qt::CaseInsensitive))
        hex = hex.mid(7);
    // For example, "SHA256:AB:CD:…" loses its 7-character prefix, then its colons and blanks, and
    // is lowered before the length check.
    hex.remove(QLatin1Char(':')).remove(QLatin1Char(' '));
    hex = hex.toLower();
    if (hex.size() != 64)
        return QString();
    for (QChar c : std::as_const(hex)) {
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))))
            return QString();
    }
    return hex;
}

QString TTlsContext::DisplayedFingerprint(const QString& normalized)
{
    QStringList pairs;
    // Digits are paired two at a time, so "ab12" gives "AB:12"; an odd last digit is dropped.
    for (qsizetype i = 0; i + 1 < normalized.size(); i += 2)
        pairs << normalized.mid(i, 2).toUpper();
    return pairs.join(QLatin1Char(':'));
}

// ---------------------------------------------------------------------------
// TTlsLink

TTlsLink::TTlsLink(TTlsContext& context, int socket, const QString& host) : FContext(context)
{
    // With no SSL_CTX, FSsl stays null and Handshake reports the context's error.
    FSsl = context.Handle() ? SSL_new(context.Handle()) : nullptr;
    if (!FSsl)
        return;
    BIO* bio = BIO_new(SocketMethod());
    BIO_set_data(bio, reinterpret_cast<void*>(intptr_t(socket)));
    // One BIO serves both directions; SSL_set_bio passes it to the SSL object, which frees it in
    // SSL_free.
    SSL_set_bio(FSsl, bio, bio);
    SSL_set_connect_state(FSsl);
    const QByteArray name = host.toUtf8();
    // A numeric host is checked against the certificate's address entries and sends no SNI, since
    // SNI carries names only. A name is sent as SNI and is also set as the host to verify. Because
    // verification is off in the context, the outcome is read only in UntrustedReason.
    if (IsNumericAddress(name)) {
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(FSsl), name.constData());
    } else {
        SSL_set_tlsext_host_name(FSsl, name.constData());
        SSL_set1_host(FSsl, name.constData());
    }
    if (SSL_SESSION* session = context.TakeSession()) {
        SSL_set_session(FSsl, session);
        SSL_SESSION_free(session);  // the connection holds its own reference
    }
}

TTlsLink::~TTlsLink()
{
    if (FSsl)
        SSL_free(FSsl);
}

TTlsLink::TStep TTlsLink::Handshake()
{
    if (!FSsl) {
        FErrorText = FContext.ErrorText();
        return Failed;
    }
    ERR_clear_error();
    // Cleared so that the error queue and errno read after SSL_connect belong to this call.
    errno = 0;
    const int result = SSL_connect(FSsl);
    if (result == 1)
        return Done;
    switch (SSL_get_error(FSsl, result)) {
    case SSL_ERROR_WANT_READ:
        return WantRead;
    case SSL_ERROR_WANT_WRITE:
        return WantWrite;
    case SSL_ERROR_SYSCALL:
        // SYSCALL with errno still 0 means the socket reached its end without an error of its own.
        FErrorText = errno != 0 ? QString::fromLocal8Bit(std::strerror(errno))
                                : QStringLiteral("the server closed the connection during the TLS handshake");
        ERR_clear_error();
        return Failed;
    default:
        // An unexpected EOF reads as the server closing; any other failure reports the first
        // queued reason, or a general text when none is queued.
        if (TakeUnexpectedEof()) {
            FErrorText = QStringLiteral("the server closed the connection during the TLS handshake");
            return Failed;
        }
        FErrorText = TakeOpenSslError();
        if (FErrorText.isEmpty())
            FErrorText = QStringLiteral("the TLS handshake failed");
        return Failed;
    }
}

QString TTlsLink::PeerFingerprint() const
{
    X509* certificate = FSsl ? SSL_get0_peer_certificate(FSsl) : nullptr;
    if (!certificate)
        return QString();
    // EVP_MAX_MD_SIZE holds any digest. SHA-256 gives 32 bytes, so toHex yields the 64 lower-case
    // digits that IsTrusted compares against.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (X509_digest(certificate, EVP_sha256(), digest, &length) != 1)
        return QString();
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex());
}

QString TTlsLink::UntrustedReason() const
{
    if (!FSsl || !SSL_get0_peer_certificate(FSsl))
        return QStringLiteral("the server sent no certificate");
    const long result = SSL_get_verify_result(FSsl);
    // A chain that verified against the trust store and a fingerprint the user accepted both count
    // as trusted.
    if (result == X509_V_OK || FContext.IsTrusted(PeerFingerprint()))
        return QString();
    return QString::fromLatin1(X509_verify_cert_error_string(result));
}

bool TTlsLink::SessionReused() const
{
    return FSsl && SSL_session_reused(FSsl) == 1;
}

qint64 TTlsLink::Read(char* into, qint64 length)
{
    // Once the stream has ended without close_notify, every later call returns 0 without touching
    // the SSL object.
    if (FEndedWithoutClose)
        return 0;
    ERR_clear_error();
    errno = 0;
    // SSL_read takes an int, so a request of 3 GiB reads at most INT_MAX bytes in this call.
    return Finish(SSL_read(FSsl, into, int(qMin<qint64>(length, INT_MAX))));
}

qint64 TTlsLink::Peek(char* into, qint64 length)
{
    if (FEndedWithoutClose)
        return 0;
    ERR_clear_error();
    errno = 0;
    return Finish(SSL_peek(FSsl, into, int(qMin<qint64>(length, INT_MAX))));
}

qint64 TTlsLink::Write(const char* bytes, qint64 length)
{
    // Lengths of zero or less return 0 before SSL_write is ever called.
    if (length <= 0)
        return 0;
    ERR_clear_error();
    errno = 0;
    return Finish(SSL_write(FSsl, bytes, int(qMin<qint64>(length, INT_MAX))));
}

qint64 TTlsLink::Finish(int result)
{
    // FWaiting is reset on every call, so Waiting() describes only the last Read, Peek or Write.
    FWaiting = Done;
    if (result > 0)
        return result;
    const int error = SSL_get_error(FSsl, result);
    switch (error) {
    // A clean close_notify is the normal end: 0 is returned and the link is not marked fatal.
    case SSL_ERROR_ZERO_RETURN:
        return 0;
    case SSL_ERROR_WANT_READ:
    case SSL_ERROR_WANT_WRITE:
        FError = EAGAIN;
        FWaiting = error == SSL_ERROR_WANT_READ ? WantRead : WantWrite;
        return -1;
    case SSL_ERROR_SYSCALL:
        FFatal = true;
        // SYSCALL with errno 0 is a close without close_notify; it counts as an end, but it is
        // fatal, so Shutdown is skipped later.
        if (errno == 0) {
            FEndedWithoutClose = true;
            return 0;
        }
        FError = errno;
        FErrorText = QString::fromLocal8Bit(std::strerror(errno));
        return -1;
    default:
        FFatal = true;
        if (TakeUnexpectedEof()) {
            FEndedWithoutClose = true;
            return 0;
        }
        // Any other failure is reported as ECONNABORTED, with the first queued reason.
        FError = ECONNABORTED;
        FErrorText = TakeOpenSslError();
        return -1;
    }
}

void TTlsLink::Shutdown()
{
    // OpenSSL forbids it after a fatal error.
    if (!FSsl || FFatal || !SSL_is_init_finished(FSsl))
        return;
    ERR_clear_error();
    // The result is ignored: the peer's close_notify is never awaited, and the errors left behind
    // are cleared.
    SSL_shutdown(FSsl);
    ERR_clear_error();
}
