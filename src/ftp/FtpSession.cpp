/*
 * Adapts TFtpClient to the TRemoteSession interface. The constructor sets the client's defaults
 * and forwards its events, and Configure copies in the per-connection settings. Each operation
 * runs through Step, which turns a raised exception or a failure reported through OnFailure into a
 * TSessionOutcome by way of Failed. That outcome's kind, reply code and retry flag come from the
 * exception type, the reply code at the start of the client's failure reason, and the state of its
 * control and data connections. The session owns the client and deletes it first in the
 * destructor.
 */
#include "ftp/FtpSession.h"

#include "ftp/FtpClient.h"
#include "ftp/FtpReplies.h"
#include "ftp/LocalFile.h"
#include "ftp/WinsockErrors.h"

namespace {

// Winsock error codes; Connect treats a failure reason ending in the description of either one as
// retryable.
constexpr int kConnectionTimedOut = 10060;
constexpr int kConnectionRefused = 10061;

// The reply code a reason or message starts with ("426 Connection closed"),
// 0 when it starts with none.
int ReplyCodeOf(const QString& text)
{
    // "426 Connection closed" gives 426. A bare "426", "4260 x" or "42a " gives 0.
    if (text.size() < 4 || (text[3] != QLatin1Char(' ') && text[3] != QLatin1Char('-')))
        return 0;
    bool ok = false;
    const int code = text.left(3).toInt(&ok);
    return ok ? code : 0;
}

bool EndsWithSocketError(const QString& reason, int error)
{
    // The match is on trailing text, so the reason must end in ": " followed by exactly the
    // client's description of that error.
    return reason.endsWith(QStringLiteral(": ") + SocketErrorDescription(error));
}

bool IsRetryableTransferCode(int code)
{
    // These are the transfer replies that Failed counts as retryable, and only while the control
    // connection is still up.
    return code == 425 || code == 426 || code == 450 || code == 451;
}

} // namespace

TFtpSession::TFtpSession(QObject* owner) : TRemoteSession(owner), FClient(new TFtpClient(this))
{
    FClient->setObjectName(QStringLiteral("FTP"));
    FClient->Port = DefaultPort;
    FClient->ReportLevel = 0;
    FClient->Passive = false;
    FClient->Proxy.clear();
    FClient->ProxyPort = 0;
    FClient->FirewallType = FTUser;
    FClient->FWAuthenticate = false;
    FClient->ParseList = false;
    FClient->Vendor = 2411;
    ForwardEvents();
}

TFtpSession::~TFtpSession()
{
    // The client's handlers point here: it goes first.
    delete FClient;
}

void TFtpSession::ForwardEvents()
{
    FClient->OnConnect.Subscribe(this, [this](QObject* s) { OnConnect(s); });
    FClient->OnDisconnect.Subscribe(this, [this](QObject* s) { OnDisconnect(s); });
    FClient->OnSuccess.Subscribe(this, [this](TCmdType t) { OnSuccess(t); });
    FClient->OnFailure.Subscribe(this, [this](bool& handled, TCmdType t) {
        // Every client failure is marked handled here. FFailureTold passes on only the first
        // failure of a step, and it also tells Step that a failure happened without an exception.
        // Whatever the subscriber writes into told is discarded.
        handled = true;
        if (FFailureTold)
            return;
        FFailureTold = true;
        bool told = true;
        OnFailure(told, t);
    });
    FClient->OnError.Subscribe(this, [this](QObject* s, quint16 n, const QString& text) { OnError(s, n, text); });
    FClient->OnAuthenticationFailed.Subscribe(this, [this](bool& handled) { OnAuthenticationFailed(handled); });
    FClient->OnConnectionFailed.Subscribe(this, [this](QObject* s) { OnConnectionFailed(s); });
    FClient->OnInvalidHost.Subscribe(this, [this](bool& handled) { OnInvalidHost(handled); });
    FClient->OnPacketSent.Subscribe(this, [this](QObject* s) { OnPacketSent(s); });
    FClient->OnPacketRecvd.Subscribe(this, [this](QObject* s) { OnPacketRecvd(s); });
    FClient->OnResumed.Subscribe(this, [this](qint64 offset) { OnResumed(offset); });
    FClient->OnPartDiscarded.Subscribe(this, [this](const QString& line) { OnPartDiscarded(line); });
    FClient->OnListItem.Subscribe(this, [this](const QString& line) { OnListItem(line); });
    FClient->OnProtocolLine.Subscribe(this, [this](bool sent, const QString& line) { OnProtocolLine(sent, line); });
    FClient->OnUntrustedCertificate.Subscribe(
        this, [this](const QString& reason, const QString& fingerprint, bool& trust) {
            OnUntrustedCertificate(reason, fingerprint, trust);
        });
}

void TFtpSession::Configure(const TSessionSettings& settings)
{
    FClient->Host = settings.Host;
    FClient->Security = settings.Security;
    // A port of 0 picks the default for the security mode: Implicit with port 0 gives
    // ImplicitTlsPort, any other mode gives DefaultPort.
    FClient->Port = settings.Port ? settings.Port
        : settings.Security == TSecurity::Implicit ? ImplicitTlsPort
                                                   : DefaultPort;
    FClient->UserID = settings.User;
    FClient->Password = settings.Password;
    FClient->Passive = settings.Passive;
    FClient->CaFile = settings.CaFile;
    FClient->TrustedFingerprints = settings.TrustedFingerprints;
}

QString TFtpSession::Host() const
{
    return FClient->Host;
}

bool TFtpSession::Connected() const
{
    return FClient->Connected();
}

bool TFtpSession::Secure() const
{
    return FClient->TlsActive();
}

TSessionOutcome TFtpSession::Connect()
{
    try {
        FClient->Connect();
        return {};
    } catch (const Exception& e) {
        const QString reason = FClient->FailureReason();
        TSessionOutcome outcome;
        // A failure counts as a login failure if the client is still connected or the message
        // starts with a reply code; otherwise it is a connection failure.
        outcome.Kind = FClient->Connected() || ReplyCodeOf(e.Message()) ? TFailureKind::Login : TFailureKind::Connection;
        outcome.Message = e.Message();
        outcome.Code = ReplyCodeOf(e.Message());
        // A rejected login raises its reply line, while the closing steps
        // after it may leave another reason.
        outcome.Reason = ReplyCodeOf(e.Message()) == 421 && ReplyCodeOf(reason) != 421 ? e.Message().trimmed() : reason;
        // Retryable cases are a 421 in either the message or the reason, or a refused or timed-out
        // connection.
        outcome.Retryable = ReplyCodeOf(e.Message()) == 421 || ReplyCodeOf(reason) == 421
            || EndsWithSocketError(reason, kConnectionRefused) || EndsWithSocketError(reason, kConnectionTimedOut);
        return outcome;
    }
}

TSessionOutcome TFtpSession::Disconnect()
{
    try {
        FClient->Disconnect();
        return {};
    } catch (const FTPException& e) {
        TSessionOutcome outcome;
        outcome.Kind = TFailureKind::Refused;
        outcome.Message = e.Message();
        outcome.Code = ReplyCodeOf(e.Message());
        // The client's failure reason wins, and the exception's own message is used only when that
        // reason is empty.
        outcome.Reason = FClient->FailureReason().isEmpty() ? e.Message().trimmed() : FClient->FailureReason();
        return outcome;
    } catch (...) {
        // Any other exception is classified by Failed as neither reported nor a transfer.
        return Failed(std::current_exception(), false, false);
    }
}

TSessionOutcome TFtpSession::Put(const QString& local, const QString& remote)
{
    return Step(true, [&] { FClient->Upload(local, remote); });
}

TSessionOutcome TFtpSession::Get(const QString& remote, const QString& local, const TRemoteEntry& listed)
{
    return Step(true, [&] { FClient->Download(remote, local, listed); });
}

TSessionOutcome TFtpSession::Command(const TServerCommand& command)
{
    TSessionOutcome outcome = Step(false, [&] { FClient->DoCommand(command.Line); });
    // A server command fails only on its reply, so that reply is its reason
    // when the client names none; a listing may fail on either side.
    if (outcome.Reported && outcome.Reason.isEmpty() && !command.IsListing())
        outcome.Reason = FClient->LastReply().trimmed();
    return outcome;
}

TSessionOutcome TFtpSession::FileNames(const QString& folder, QStringList& names)
{
    return Step(false, [&] { names = FClient->FileNames(folder); });
}

TSessionOutcome TFtpSession::ListEntries(const QString& folder, QList<TRemoteEntry>& entries, QStringList& unreadable)
{
    // Both lists are cleared first so a failed step keeps nothing from an earlier call. unreadable
    // is passed to the client directly and may hold lines gathered before a failure.
    entries.clear();
    unreadable.clear();
    return Step(false, [&] { entries = FClient->ListEntries(folder, unreadable); });
}

TSessionOutcome TFtpSession::SetModified(const QString& remote, const QDateTime& modified, bool& supported)
{
    // supported stays false unless the client call returns normally.
    supported = false;
    return Step(false, [&] { supported = FClient->SetModified(remote, modified); });
}

TSessionOutcome TFtpSession::CurrentFolder(QString& folder)
{
    folder.clear();
    return Step(false, [&] { folder = FClient->CurrentFolder(); });
}

TSessionOutcome TFtpSession::ResolveLink(const QString& path, TRemoteEntry& entry)
{
    std::optional<TRemoteEntry> target;
    TSessionOutcome outcome = Step(false, [&] { target = FClient->ResolveLink(path); });
    if (!outcome.Done())
        return outcome;
    // A call that succeeded but found no target becomes a Refused outcome with a reason of its
    // own.
    if (!target) {
        outcome.Kind = TFailureKind::Refused;
        outcome.Reason = path + QStringLiteral(": the link leads to neither a file nor a folder");
        return outcome;
    }
    // Only these fields are copied; the entry's name and any other fields keep what the caller
    // passed in.
    entry.Kind = target->Kind;
    entry.Size = target->Size;
    entry.Modified = target->Modified;
    entry.ModifiedPrecisionSeconds = 0;
    entry.Target = target->Target;
    return outcome;
}

// One step: its failure told through OnFailure, or raised past it.
TSessionOutcome TFtpSession::Step(bool transfer, const std::function<void()>& call)
{
    // The flag is reset per step so a failure told in an earlier step cannot mark this one.
    FFailureTold = false;
    try {
        call();
    } catch (...) {
        return Failed(std::current_exception(), FFailureTold, transfer);
    }
    // A failure that was told but not raised is rebuilt from the client's LastFailure.
    if (FFailureTold)
        return Failed(FClient->LastFailure(), true, transfer);
    return {};
}

TSessionOutcome TFtpSession::Failed(const std::exception_ptr& error, bool reported, bool transfer) const
{
    TSessionOutcome outcome;
    outcome.Reported = reported;
    outcome.Reason = FClient->FailureReason();
    outcome.Kind = TFailureKind::Protocol;
    try {
        // When error is null nothing is rethrown, so Message stays empty and Kind stays Protocol
        // unless the reason's code changes it below.
        if (error)
            std::rethrow_exception(error);
    } catch (const ELocalFileError& e) {
        outcome.Kind = TFailureKind::LocalFile;
        outcome.Message = e.Message();
    } catch (const EAbortError& e) {
        outcome.Kind = TFailureKind::Stopped;
        outcome.Message = e.Message();
    } catch (const ESockError& e) {
        outcome.Kind = TFailureKind::Connection;
        outcome.Message = e.Message();
    } catch (const FTPException& e) {
        outcome.Kind = TFailureKind::Refused;
        outcome.Message = e.Message();
    } catch (const Exception& e) {
        outcome.Message = e.Message();
    } catch (const std::exception& e) {
        outcome.Message = QString::fromLocal8Bit(e.what());
    } catch (...) {
        outcome.Message = QStringLiteral("an unexpected error occurred");
    }
    // A reply code in the reason overrides the exception type. For example, reason "550 No such
    // file" with an ESockError gives Refused with code 550. Without a code, a failed data
    // connection gives Connection.
    outcome.Code = ReplyCodeOf(outcome.Reason);
    if (outcome.Code)
        outcome.Kind = TFailureKind::Refused;
    else if (FClient->DataConnectionFailed())
        outcome.Kind = TFailureKind::Connection;
    // Without the control connection the same transfer cannot be tried.
    outcome.Retryable = transfer && reported && FClient->Connected()
        && (IsRetryableTransferCode(outcome.Code) || FClient->DataConnectionFailed());
    return outcome;
}

void TFtpSession::Stop()
{
    // The data connection is stopped before the control connection.
    FClient->Abort();    // the data connection of a transfer
    FClient->Cancel();   // the control connection
}

QString TFtpSession::FailureReason() const
{
    return FClient->FailureReason();
}

QStringList TFtpSession::AnswerLines() const
{
    return FClient->ReplyLines();
}

qint64 TFtpSession::BytesSent() const
{
    return FClient->BytesSent();
}

qint64 TFtpSession::BytesRecvd() const
{
    return FClient->BytesRecvd();
}

qint64 TFtpSession::BytesTotal() const
{
    return FClient->BytesTotal();
}

qint64 TFtpSession::TransferredBytes() const
{
    return FClient->TransferredBytes();
}

qint64 TFtpSession::ResumedAt() const
{
    return FClient->ResumedAt();
}
