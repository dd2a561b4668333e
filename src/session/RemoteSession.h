#pragma once

// TRemoteSession: what a run asks of a server, whatever the protocol. A run
// configures a session, connects, calls one step per command (a transfer, a
// listing, a raw command, the names of a folder) and disconnects; each step
// returns its outcome, and the run decides from that alone.
//
// Contract for every protocol behind it:
// - No step raises. A failure comes back as an outcome: its kind, the
//   server's code where there is one, the reason line a log shows under the
//   failure ("550 x: No such file", "/home/u/x: Permission denied"), the
//   error's own text, whether the same step may be tried again, and whether
//   it is the step's own failure (Reported: the run shows a failure row and
//   may ignore it) or one the run ends on (a lost connection, a session in a
//   state where no step can go on).
// - Events come as the step goes, before it returns: OnSuccess and OnFailure
//   once per step (OnFailure before anything else is done about it; the
//   Handled flag is ignored: a session never raises), a listing's lines
//   (OnListItem) as they arrive, progress (OnPacketSent, OnPacketRecvd with
//   BytesSent, BytesRecvd and BytesTotal), a transfer going on where an
//   earlier one ended (OnResumed: a download from its kept part, an upload
//   from what the server has, see UploadRecord.h), the login (OnConnect),
//   the end of the connection (OnDisconnect), the protocol's dialogue
//   (OnProtocolLine) and a server whose identity did not verify
//   (OnUntrustedCertificate, OnUnknownHostKey: Trust true goes on).
// - Stop may be called from any event handler or event processed during a
//   step; the step in hand ends as soon as it can, with a failure.
// - Everything happens on the calling thread; a step processes events while
//   it waits.

#include "platform/Event.h"
#include "session/RemoteEntry.h"
#include "session/ServerCommand.h"

#include <QObject>
#include <QStringList>

// How an FTP connection is protected: not at all, TLS after AUTH TLS on the
// plain port, or TLS from the first byte.
enum class TSecurity { None, Explicit, Implicit };

enum class TProtocol { Ftp, Sftp };

// Where and how the next Connect goes.
struct TSessionSettings {
    QString Host;
    int Port = 0;
    QString User;
    QString Password;
    bool Passive = false;
    TSecurity Security = TSecurity::None;
    QString CaFile;                   // trusted beside the system's CAs (PEM)
    QStringList TrustedFingerprints;  // SHA-256: certificates, host keys
    QString Identity;                 // a key file of an SSH login
};

enum class TFailureKind { None, Connection, Login, Refused, LocalFile, Protocol, TimedOut, Stopped };

struct TSessionOutcome {
    TFailureKind Kind = TFailureKind::None;
    int Code = 0;            // the server's, where there is one
    QString Reason;          // the line under the failure; may be empty
    QString Message;         // the error as it was raised
    bool Reported = false;   // the step's own failure, told through OnFailure
    bool Retryable = false;  // the same step may be tried again at once

    bool Done() const { return Kind == TFailureKind::None; }
};

class TRemoteSession : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual void Configure(const TSessionSettings& settings) = 0;
    virtual QString Host() const = 0;
    virtual bool Connected() const = 0;
    // Whether the connection is protected now.
    virtual bool Secure() const = 0;

    // Connects and logs in.
    virtual TSessionOutcome Connect() = 0;
    // Says goodbye and closes; a failure tells only how the goodbye went: the
    // connection is closed either way.
    virtual TSessionOutcome Disconnect() = 0;
    // Remote empty: the local name's file name part on the server.
    virtual TSessionOutcome Put(const QString& local, const QString& remote) = 0;
    // Local empty: the remote name as the local path. Listed: what a listing
    // told of the remote file (size, time to the second), taken instead of
    // asking again; a default entry tells nothing.
    virtual TSessionOutcome Get(const QString& remote, const QString& local, const TRemoteEntry& listed) = 0;
    TSessionOutcome Get(const QString& remote, const QString& local) { return Get(remote, local, {}); }
    // A raw command; a listing's lines come through OnListItem.
    virtual TSessionOutcome Command(const TServerCommand& command) = 0;
    // The names a folder lists ("" or ".": the current one), as the server
    // sends them: the caller decides which to take.
    virtual TSessionOutcome FileNames(const QString& folder, QStringList& names) = 0;
    // The entries of a folder ("" or ".": the current one), "." and ".."
    // left out; names as the server sends them: the caller decides which
    // to take. Lines of the listing that read as no entry go to unreadable,
    // for the caller to tell. Its events are FileNames'.
    virtual TSessionOutcome ListEntries(const QString& folder, QList<TRemoteEntry>& entries,
                                        QStringList& unreadable) = 0;
    // Sets a remote file's modification time where the server can; where
    // it cannot, Done with supported false and nothing sent.
    virtual TSessionOutcome SetModified(const QString& remote, const QDateTime& modified, bool& supported) = 0;
    // What a listed symbolic link leads to: entry's kind, size and time
    // become those of its target (its name stays); a silent step. A link
    // that leads nowhere the server can tell of is a failure. A folder's
    // absolute path goes to entry's Target where the server tells it.
    virtual TSessionOutcome ResolveLink(const QString& path, TRemoteEntry& entry) = 0;
    // The remote current folder, as an absolute path; a silent step, so
    // that more connections of the same run can start where this one is.
    virtual TSessionOutcome CurrentFolder(QString& folder) = 0;
    // Ends the step in hand and every wait of it.
    virtual void Stop() = 0;

    // The reason of the last failure, empty after a step that succeeded.
    virtual QString FailureReason() const = 0;
    // The server's answer to the last command, its lines without line ends.
    virtual QStringList AnswerLines() const = 0;
    // The current or last transfer: bytes so far (a resumed transfer counts
    // from the start of the file), its size, the bytes it moved, and where
    // it went on (0: from the start).
    virtual qint64 BytesSent() const = 0;
    virtual qint64 BytesRecvd() const = 0;
    virtual qint64 BytesTotal() const = 0;
    virtual qint64 TransferredBytes() const = 0;
    virtual qint64 ResumedAt() const = 0;

    TEvent<QObject*> OnConnect;
    TEvent<QObject*> OnDisconnect;
    TEvent<TCmdType> OnSuccess;
    TEvent<bool&, TCmdType> OnFailure;
    TEvent<QObject*> OnConnectionFailed;
    TEvent<bool&> OnAuthenticationFailed;
    TEvent<bool&> OnInvalidHost;
    TEvent<QObject*, quint16, const QString&> OnError;
    TEvent<QObject*> OnPacketSent;
    TEvent<QObject*> OnPacketRecvd;
    TEvent<const QString&> OnListItem;
    TEvent<qint64> OnResumed;
    TEvent<const QString&> OnPartDiscarded;
    TEvent<bool, const QString&> OnProtocolLine;  // (sent, line)
    TEvent<const QString&, const QString&, bool&> OnUntrustedCertificate;  // (reason, fingerprint, trust)
    TEvent<const QString&, const QString&, bool&> OnUnknownHostKey;        // (reason, fingerprint, trust)
};
