#pragma once

// TFtpSession: FTP and FTPS behind the session interface (see
// session/RemoteSession.h), through a TFtpClient it owns and configures as a
// run needs it: active mode unless told otherwise, no proxy, no time-out of
// its own.
//
// Each step calls the client and turns what it raised or reported into the
// step's outcome. The client's failures reach OnFailure once per step (the
// client reports a transfer's a second time on its way out) and are always
// handled, so the client never raises for them; anything else it raises (a
// lost control connection, "Not Connected") is an outcome that is not
// Reported: the run ends on it. What may be tried again: a connection that
// was refused, timed out or answered 421; a transfer whose data connection
// failed or whose server answered 425, 426, 450 or 451 while the control
// connection stays. Never a raw command: it may have done its work before
// its reply was lost.

#include "session/RemoteSession.h"

#include <exception>
#include <functional>

class TFtpClient;

class TFtpSession : public TRemoteSession {
    Q_OBJECT
public:
    static constexpr int DefaultPort = 21;
    static constexpr int ImplicitTlsPort = 990;

    explicit TFtpSession(QObject* owner = nullptr);
    ~TFtpSession() override;

    // The component itself, for what only FTP has (its own events, tests).
    TFtpClient& Client() { return *FClient; }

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
    QString FailureReason() const override;
    QStringList AnswerLines() const override;
    qint64 BytesSent() const override;
    qint64 BytesRecvd() const override;
    qint64 BytesTotal() const override;
    qint64 TransferredBytes() const override;
    qint64 ResumedAt() const override;

private:
    void ForwardEvents();
    TSessionOutcome Step(bool transfer, const std::function<void()>& call);
    TSessionOutcome Failed(const std::exception_ptr& error, bool reported, bool transfer) const;

    TFtpClient* FClient = nullptr;
    bool FInStep = false;
    bool FFailureTold = false;   // the step in hand's failure reached OnFailure
};
