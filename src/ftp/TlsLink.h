#pragma once

// TLS over the component's own non-blocking sockets (OpenSSL 3).
//
// TTlsContext: one per client session: the system's trust store (plus an
// optional CA file), TLS 1.2 at least, the certificates the user accepted by
// their SHA-256 fingerprint, and the latest session the server handed out,
// so that data connections resume the control connection's session (TLS 1.3
// tickets arrive after the handshake and replace it).
//
// TTlsLink: one connection's TLS state over a non-blocking descriptor. Every
// call returns at once; a call that needs the socket ready first reports
// which readiness it waits for (WantRead/WantWrite), and the caller polls.
// Reads and writes return the byte count, 0 at the peer's end, or -1 with
// Error() set (EAGAIN when only waiting). An end without close_notify is an
// end too, told by EndedWithoutClose(): whether the data is whole is for
// the caller to judge (servers that close without it are common).

#include <QList>
#include <QString>
#include <QStringList>

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;
typedef struct ssl_session_st SSL_SESSION;

class TTlsContext {
public:
    TTlsContext();
    ~TTlsContext();
    TTlsContext(const TTlsContext&) = delete;
    TTlsContext& operator=(const TTlsContext&) = delete;

    // A PEM file of CA certificates trusted beside the system's; false with
    // the reason in ErrorText() when it cannot be read.
    bool AddCaFile(const QString& fileName);
    // A fingerprint in any of the forms NormalizedFingerprint accepts.
    void TrustFingerprint(const QString& fingerprint);
    bool IsTrusted(const QString& fingerprint) const;
    QString ErrorText() const { return FErrorText; }

    SSL_CTX* Handle() const { return FContext; }
    // The session for the next connection to resume (null: none yet). A
    // TLS 1.3 session is given out once, as servers take each ticket once;
    // a TLS 1.2 one stays. The caller owns the reference returned.
    SSL_SESSION* TakeSession();
    void KeepSession(SSL_SESSION* session);  // takes the reference

    // 64 lower-case hex digits from "SHA256:AB:CD:..", "ab cd ..", "abcd..";
    // empty when the text is not 32 bytes of hex.
    static QString NormalizedFingerprint(const QString& text);
    // "AB:CD:..", as openssl x509 -fingerprint prints it.
    static QString DisplayedFingerprint(const QString& normalized);

private:
    SSL_CTX* FContext = nullptr;
    QList<SSL_SESSION*> FSessions;  // newest last
    QStringList FTrusted;
    QString FErrorText;
};

class TTlsLink {
public:
    enum TStep { Done = 0, WantRead = 1, WantWrite = 2, Failed = 3 };

    // host: the name the certificate must show (a name or a numeric address).
    TTlsLink(TTlsContext& context, int socket, const QString& host);
    ~TTlsLink();
    TTlsLink(const TTlsLink&) = delete;
    TTlsLink& operator=(const TTlsLink&) = delete;

    TStep Handshake();
    // After the handshake: empty when the certificate verified or its
    // fingerprint is trusted, else why it is not trusted.
    QString UntrustedReason() const;
    QString PeerFingerprint() const;  // normalized; empty without a certificate
    bool SessionReused() const;

    qint64 Read(char* into, qint64 length);
    qint64 Peek(char* into, qint64 length);
    qint64 Write(const char* bytes, qint64 length);
    // After a -1 from Read, Peek or Write: the errno value (EAGAIN: wait for
    // Waiting()).
    int Error() const { return FError; }
    TStep Waiting() const { return FWaiting; }
    QString ErrorText() const { return FErrorText; }
    // The peer's end came without close_notify: the stream may be cut.
    bool EndedWithoutClose() const { return FEndedWithoutClose; }
    // Sends close_notify without waiting for the peer's (nothing after a
    // fatal error).
    void Shutdown();

private:
    qint64 Finish(int result);

    TTlsContext& FContext;
    SSL* FSsl = nullptr;
    int FError = 0;
    TStep FWaiting = Done;
    QString FErrorText;
    bool FEndedWithoutClose = false;
    bool FFatal = false;
};
