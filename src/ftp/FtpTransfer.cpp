// TFtpClient: uploads and downloads over a data connection of their own.

#include "ftp/FtpClient.h"

#include "ftp/FtpReplies.h"
#include "ftp/LocalFile.h"
#include "ftp/TlsLink.h"
#include "platform/AsciiDigit.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <exception>

namespace {

// How long a transfer that ended early waits for its final reply and, when
// it was stopped, the ABOR exchange: a stopped run ends within this after
// its stop.
constexpr int kSettleBoundMs = 2000;

// The size a reply announces for the data to come, as in "150 Opening data
// connection for x (1234 bytes)": a number after the reply code, followed by
// the word bytes; 0 when there is none. Only a size announced this plainly
// judges whether the data came whole.
qint64 AnnouncedSize(const QString& line)
{
    static const QRegularExpression size(QStringLiteral("^\\d{3}.*[\\s(](\\d+)\\s*bytes?\\b"),
                                         QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = size.match(line);
    return match.hasMatch() ? match.captured(1).toLongLong() : 0;
}

// Servers that do not know EPSV, or do not allow it, say so in 50x.
bool IsExtendedPassiveRefusal(int reply)
{
    return reply >= 500 && reply <= 504;
}

// A download's data into target. More than allowed bytes (unless negative)
// fail at once, before they are written: a server that sends on past the
// size it announced would fill the disk. Up to that bound the data may be
// spliced into the file; a byte beyond it comes through the check.
void CaptureAtMost(TSocketComponent& data, TLocalTarget& target, qint64 allowed, qint64 announced)
{
    data.CaptureData([&](const char* bytes, qint64 length) {
        // Only binary downloads are bounded, so these are the bytes on the wire.
        if (allowed >= 0 && length > allowed - data.SocketBytesRecvd())
            throw EBeyondBound(QStringLiteral("received more than the %1 bytes the server announced").arg(announced));
        target.Write(bytes, length);
    }, &target, allowed);
}

} // namespace

qint64 ExtractByteCount(const QString& line)
{
    const qsizetype byteWord = line.indexOf(QLatin1String("BYTE"), 0, Qt::CaseInsensitive);
    if (byteWord < 0)
        return 0;
    qsizetype last = byteWord - 1;
    while (last >= 0 && !IsAsciiDigit(line[last]))
        --last;
    if (last < 0)
        return 0;
    qsizetype first = last;
    while (first > 0 && IsAsciiDigit(line[first - 1]))
        --first;
    bool ok = false;
    const qint64 count = line.mid(first, last - first + 1).toLongLong(&ok);
    return ok ? count : 0;
}

void TFtpClient::Upload(const QString& localFile, const QString& remoteFile)
{
    RunTransfer(false, [&] { return UploadSteps(localFile, remoteFile); });
}

void TFtpClient::Download(const QString& remoteFile, const QString& localFile, const TRemoteEntry& listed)
{
    RunTransfer(true, [&] { return DownloadSteps(remoteFile, localFile, listed); });
}

// Set-up, the given steps and the clean-up, inside the outer handler that
// passes every exception through OnFailure once more.
void TFtpClient::RunTransfer(bool download, const std::function<bool()>& steps, TCmdType type)
{
    FFailureReason.clear();
    if (!FDataSocket) {
        // Also when the connection is gone: a retry must not see the last one's.
        FTransferType = type;
        FDataConnectionFailed = false;
        FResumedAt = 0;
    }
    try {
        FCanceled = false;
        CheckConnection();
        if (FDataSocket)
            throw Exception(QStringLiteral("Another transfer is in progress"));
        FTransferLock.lock();
        FTransferredBytes = 0;
        FFinalReplyDue = false;
        bool succeeded = false;
        std::exception_ptr failure;
        try {
            if (DataAvailable())
                Read(0);
            CreateDataSocket(download);
            succeeded = steps();
        } catch (...) {
            failure = std::current_exception();
            // The data socket knows why, until the clean-up frees it.
            TakeFailureReason(failure);
            // A failure judged by the steps (a short download) stays one.
            FDataConnectionFailed = FDataConnectionFailed || IsDataConnectionFailure(failure);
        }
        CleanUpTransfer(download, succeeded && !failure);
        if (failure)
            std::rethrow_exception(failure);
    } catch (...) {
        TakeFailureReason(std::current_exception());
        FLastFailure = std::current_exception();
        if (!HandledBy(OnFailure, FTransferType))
            throw;
    }
}

bool TFtpClient::IsDataConnectionFailure(const std::exception_ptr& failure) const
{
    try {
        std::rethrow_exception(failure);
    } catch (const EAbortError&) {
        return false;
    } catch (const ESockError&) {
        return FDataSocket && !FDataSocket->FailureReason().isEmpty();
    } catch (...) {
        return false;
    }
}

void TFtpClient::TakeFailureReason(const std::exception_ptr& failure)
{
    if (!FFailureReason.isEmpty())
        return;
    try {
        std::rethrow_exception(failure);
    } catch (const ELocalFileError& e) {
        FFailureReason = e.Reason();
    } catch (const EAbortError&) {
        // Stopped: no reason to tell.
    } catch (const ESockError& e) {
        if (FDataSocket && !FDataSocket->FailureReason().isEmpty())
            FFailureReason = FDataSocket->FailureReason();
        else if (!e.Message().endsWith(QLatin1String("Canceled")))
            FFailureReason = e.Message();
    } catch (const Exception& e) {
        FFailureReason = e.Message();
    } catch (const std::exception& e) {
        FFailureReason = QString::fromLocal8Bit(e.what());
    } catch (...) {
    }
}

void TFtpClient::CreateDataSocket(bool download)
{
    FDataSocket = new TSocketComponent(this);
    FDataSocket->TimeOut = TimeOut;
    FDataSocket->ConvertLineEnds = FAsciiType;
    // A server on this machine takes copies faster than the file's pages.
    FDataSocket->SendFilesDirectly = !PeerAddress().SameHost(LocalAddress());
    FDataSocket->RenewHandleOnClose = false;  // freed after this transfer
    // The client's subscribers hear the data connection's packets, with the
    // data connection as sender.
    if (download)
        FDataSocket->OnPacketRecvd.Subscribe(this, [this](QObject* sender) { OnPacketRecvd(sender); });
    else
        FDataSocket->OnPacketSent.Subscribe(this, [this](QObject* sender) { OnPacketSent(sender); });
}

void TFtpClient::CleanUpTransfer(bool download, bool succeeded)
{
    FTransferredBytes = FDataSocket->SocketBytesSent() + FDataSocket->SocketBytesRecvd();
    delete FDataSocket;
    FDataSocket = nullptr;
    {
        struct TUnlock {
            QRecursiveMutex& lock;
            ~TUnlock() { lock.unlock(); }
        } unlock{FTransferLock};
        SettleControlConnection(download);
    }
    if (succeeded && FReportSuccess && OnSuccess)
        OnSuccess(FTransferType);
}

// The next command must get its own reply, not this transfer's late one.
// Nothing here raises or tells: the failure that brought the transfer here
// has its reason already, and a broken control connection shows at the next
// command.
void TFtpClient::SettleControlConnection(bool download)
{
    const bool abort = download && FCanceled;
    if (abort)
        FCanceled = false;
    if (!FConnected || PendingError() != 0) {
        FFinalReplyDue = false;
        return;
    }
    const QString reason = FFailureReason;
    const QDeadlineTimer deadline(kSettleBoundMs);
    try {
        bool finalStillDue = false;
        if (FFinalReplyDue) {
            FFinalReplyDue = false;
            // Half is left for ABOR, which some servers answer first.
            finalStillDue = ReadReplyWithin(abort ? QDeadlineTimer(kSettleBoundMs / 2) : deadline).isEmpty();
        }
        if (abort) {
            StatusMessage(1, QStringLiteral("ABOR"));
            Writeln(QStringLiteral("ABOR"));
            // Two replies are due when the transfer's own was not read yet,
            // in either order; and a transfer still running is answered
            // 426, then 226.
            const QString first = ReadReplyWithin(deadline);
            if (!first.isEmpty() && (finalStillDue || ReplyNumberOf(first) / 100 == 4))
                ReadReplyWithin(deadline);
        }
    } catch (const Exception&) {
    }
    FFailureReason = reason;
}

// The lines of a reply that goes on for ever end with the deadline.
QString TFtpClient::ReadReplyWithin(const QDeadlineTimer& deadline)
{
    const QString reply = ReadLnWithin(int(deadline.remainingTime()));
    if (reply.isEmpty())
        return reply;
    StatusMessage(1, reply);
    QString last = reply;
    while (ReplyGoesOn(reply, last)) {
        last = ReadLnWithin(int(deadline.remainingTime()));
        if (last.isEmpty())
            break;
        StatusMessage(1, last);
    }
    if (IsPreliminary(ReplyNumberOf(reply)))
        return ReadReplyWithin(deadline);
    return reply;
}

bool TFtpClient::FailTlsCut(const QString& what)
{
    const QString reason =
        QStringLiteral("the data connection ended without a TLS close; the %1 may be cut short").arg(what);
    FDataConnectionFailed = true;
    return FailTransfer(reason, std::make_exception_ptr(Exception(reason)));
}

bool TFtpClient::FailWithReply(const QString& reply)
{
    return FailTransfer(FReplyText, std::make_exception_ptr(FTPException(reply)));
}

// The failure protocol of a transfer: OnFailure may handle it, which skips
// the remaining steps; otherwise it is raised.
bool TFtpClient::FailTransfer(const QString& reason, const std::exception_ptr& failure)
{
    FFailureReason = reason;
    FailCommand(FTransferType, failure);
    return false;
}

bool TFtpClient::OpenDataConnection()
{
    return Passive ? OpenPassiveConnection() : OpenActiveListener();
}

// EPSV first; a server that refuses it is asked PASV from then on. The
// address a reply names is ignored: the data connection goes to the peer of
// the control connection.
bool TFtpClient::OpenPassiveConnection()
{
    int port = 0;
    if (!FExtendedPassiveRefused) {
        const QString reply = CommandFinal(QStringLiteral("EPSV"));
        if (IsExtendedPassiveRefusal(FReplyNumber)) {
            FExtendedPassiveRefused = true;
        } else if (IsPasvFailure(FReplyNumber) || FReplyNumber / 100 != 2) {
            return FailWithReply(reply);
        } else {
            port = ExtendedPassivePort(reply);
            if (port == 0)
                return FailWithReply(reply);
        }
    }
    if (port == 0) {
        const QString reply = CommandFinal(QStringLiteral("PASV"));
        if (IsPasvFailure(FReplyNumber))
            return FailWithReply(reply);
        port = PassivePort(reply);
        if (port == 0)
            return FailWithReply(reply);
    }
    FDataSocket->Port = port;
    const TNetAddress peer = PeerAddress();
    FDataSocket->Host = peer.IsValid() ? peer.HostText() : Host;
    FDataSocket->Connect();
    return true;
}

// Only the server may deliver the data: listen where the server reaches
// this host, and take no connection from elsewhere. The server may connect
// as soon as it has the PORT, so listen first.
bool TFtpClient::OpenActiveListener()
{
    FDataSocket->Port = 0;
    FDataSocket->ListenAddress = LocalAddress();
    FDataSocket->AcceptPeer = PeerAddress();
    FDataSocket->Listen(true);
    const TNetAddress local = FDataSocket->LocalAddress();
    const QString command = local.IsIPv6()
        ? QStringLiteral("EPRT |2|%1|%2|").arg(local.HostText()).arg(local.Port())
        : QStringLiteral("PORT ") + LocalAddressText() + FDataSocket->LocalPortText();
    const QString reply = CommandFinal(command);
    if (IsPortFailure(FReplyNumber))
        return FailWithReply(reply);
    return true;
}

// After the reply to STOR or a listing command: a refusal fails the
// transfer; otherwise the data connection is accepted (active mode) and
// secured.
bool TFtpClient::BeginDataStream(const QString& reply)
{
    if (IsPortFailure(FReplyNumber)) {
        FFailureReason = FReplyText;
        if (IsUnsupported(FReplyNumber) && OnUnSupportedFunction)
            OnUnSupportedFunction(FTransferType);
        return FailWithReply(reply);
    }
    FFinalReplyDue = IsPreliminary(FReplyNumber);
    if (!Passive && !AcceptDataConnection())
        return false;
    SecureDataConnection();
    return true;
}

bool TFtpClient::AcceptDataConnection()
{
    FAwaitingDataConnection = true;
    FDataConnectionRefused = false;
    TSocket accepted = INVALID_SOCKET;
    try {
        accepted = FDataSocket->Accept();
    } catch (const ESockError&) {
        FAwaitingDataConnection = false;
        if (!FDataConnectionRefused)
            throw;
        // The server answered instead of connecting: its reply is the failure.
        FFinalReplyDue = false;
        const QString reply = ReadReply();
        RequireReplyCode(reply);
        return FailWithReply(reply);
    }
    FAwaitingDataConnection = false;
    FDataSocket->AdoptSocket(accepted);
    return true;
}

// The size of a remote file for the progress of its download; 0 when the
// server does not tell (many refuse SIZE, some in ASCII type only).
qint64 TFtpClient::RemoteFileSize(const QString& remoteFile)
{
    const QString reply = CommandFinal(QStringLiteral("SIZE ") + remoteFile);
    if (FReplyNumber != 213)
        return 0;
    bool ok = false;
    const qint64 size = WithoutLineEnd(reply).mid(4).trimmed().toLongLong(&ok);
    return ok && size > 0 ? size : 0;
}

QString TFtpClient::RemoteTime(const QString& remoteFile)
{
    return ModificationTimeOf(WithoutLineEnd(CommandFinal(QStringLiteral("MDTM ") + remoteFile)));
}

TRemoteStamp TFtpClient::RemoteStamp(const QString& remoteFile, qint64 size, const QString& time)
{
    // A small file is fetched again sooner than a part of it is kept.
    constexpr qint64 WorthKeeping = 64 * 1024;
    if (FAsciiType || size < WorthKeeping || time.isEmpty())
        return {};
    return {Host, Port, remoteFile, size, time};
}

bool TFtpClient::Restart(qint64 length)
{
    CommandFinal(QStringLiteral("REST ") + QString::number(length));
    return FReplyNumber == 350;
}

TUploadRecord TFtpClient::UploadRecordOf(const TLocalSource& source, const QString& remoteName)
{
    if (source.Size() < TUploadRecord::MinimumSize)
        return {};
    const TUploadRecord record{Host, Port, UserID, RemotePathOf(remoteName), source.AbsolutePath(), source.Size(),
                               source.Modified()};
    if (record.RemotePath.isEmpty())
        return {};
    // In ASCII type the server's copy is not the local bytes, and without
    // REST STREAM nothing goes on: a record of an earlier upload is of no use.
    if (FAsciiType || !OffersFeature(QStringLiteral("REST STREAM"))) {
        RemoveUploadRecord(record);
        return {};
    }
    return record;
}

QString TFtpClient::RemotePathOf(const QString& name)
{
    if (name.startsWith(QLatin1Char('/')))
        return name;
    const QString folder = KnownFolder();
    if (folder.isEmpty())
        return {};
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

QString TFtpClient::KnownFolder()
{
    if (!FRemoteFolder) {
        StatusMessage(1, QStringLiteral("PWD"));
        const QString reply = CommandFinal(QStringLiteral("PWD"));
        FRemoteFolder = FReplyNumber == 257 ? QuotedFolderOf(WithoutLineEnd(reply)) : QString();
    }
    return *FRemoteFolder;
}

// The server starts its side of the handshake once it has answered the
// transfer command; the certificate is judged as the control connection's.
void TFtpClient::SecureDataConnection()
{
    if (Security != TSecurity::None && FTlsContext)
        FDataSocket->StartTls(*FTlsContext, Host);
}

void TFtpClient::OnControlDataArrival()
{
    if (!FAwaitingDataConnection || !FDataSocket)
        return;
    char first = 0;
    if (PeekInto(&first, 1) == 1 && (first == '4' || first == '5')) {
        FDataConnectionRefused = true;
        FDataSocket->Cancel();
    }
}

// The reply after the data connection closed; 400 and above means the server
// did not complete the transfer, and so does no reply at all: a server that
// drops the control connection may also have cut the data short.
bool TFtpClient::ReadFinalReply()
{
    // A stop or time-out at any point stops the transfer, whatever came
    // through; the clean-up reads the reply.
    if (FCanceled || FTimedOut)
        throw EAbortError(QStringLiteral("Socket send aborted"));
    if (!FFinalReplyDue)
        return true;
    const QString reply = ReadReply();
    FFinalReplyDue = false;
    RequireReplyCode(reply);
    ReadPastPreliminary(reply);
    if (IsFinalReplyFailure(FReplyNumber))
        return FailWithReply(FLastReply);
    return true;
}

bool TFtpClient::UploadSteps(const QString& localFile, const QString& remoteFile)
{
    // Opened once, here: a missing file fails before the server hears of it,
    // and a FIFO's writer sees one reader only.
    TLocalSource source(localFile);
    FBytesTotal = source.Size();
    const QString remoteName = remoteFile.isEmpty() ? QFileInfo(localFile).fileName() : remoteFile;
    const TUploadRecord record = UploadRecordOf(source, remoteName);
    qint64 resumeAt = TakeUploadRecord(record, [&] { return RemoteFileSize(remoteName); });
    // Placed before REST: nothing that may fail comes between REST and STOR.
    if (resumeAt > 0)
        source.SkipTo(resumeAt);
    if (!OpenDataConnection())
        return false;
    // REST goes right before the command it applies to.
    if (resumeAt > 0 && !Restart(resumeAt)) {
        source.SkipTo(0);
        resumeAt = 0;
    }
    if (resumeAt > 0) {
        FResumedAt = resumeAt;
        FTransferType = CtUploadRestore;
        if (OnResumed)
            OnResumed(resumeAt);
    }

    StatusMessage(1, QStringLiteral("STOR ") + (remoteFile.isEmpty() ? localFile : remoteFile));
    const QString reply = Command(QStringLiteral("STOR ") + remoteName);
    if (!BeginDataStream(reply))
        return false;
    // The server has opened the file: emptied, or kept up to the offset.
    // A record written before could outlive a refused STOR and vouch for a
    // file this upload never touched.
    const bool recorded = WriteUploadRecord(record);

    MoveData([&] { FDataSocket->SendFile(source); });
    // Without linger the close delivers what is still queued instead of a reset.
    FDataSocket->SetLinger(false);
    FDataSocket->EndSending();
    FDataSocket->RequestCloseSocket();
    if (!ReadFinalReply())
        return false;
    if (recorded)
        RemoveUploadRecord(record);
    return true;
}

// The data itself, between the transaction events; a stop or time-out that
// came before skips it.
void TFtpClient::MoveData(const std::function<void()>& move)
{
    if (OnTransactionStart)
        OnTransactionStart(this);
    if (!FCanceled && !FTimedOut)
        move();
    if (OnTransactionStop)
        OnTransactionStop(this);
}

bool TFtpClient::DownloadSteps(const QString& remoteFile, const QString& localFile, const TRemoteEntry& listed)
{
    // Made before anything goes to the server: a target that cannot be
    // written fails at once, and a failed transfer never touches it.
    const QString targetPath = localFile.isEmpty() ? remoteFile : localFile;
    TLocalTarget target(targetPath);
    const qint64 remoteSize = listed.Size >= 0 ? listed.Size : RemoteFileSize(remoteFile);
    const QString listedTime = ExactTimeText(listed);
    const QString remoteTime = listedTime.isEmpty() ? RemoteTime(remoteFile) : listedTime;
    target.SetModificationTime(remoteTime);
    const TRemoteStamp stamp = RemoteStamp(remoteFile, remoteSize, remoteTime);
    QString discarded;
    qint64 resumeAt = target.TakeKeptPart(stamp, &discarded);
    if (!discarded.isEmpty() && OnPartDiscarded)
        OnPartDiscarded(discarded);
    target.KeepOnFailure(stamp);
    if (!OpenDataConnection())
        return false;
    // REST goes right before the command it applies to.
    if (resumeAt > 0 && !Restart(resumeAt)) {
        target.StartOver();
        resumeAt = 0;
    }
    if (resumeAt > 0) {
        FResumedAt = resumeAt;
        FTransferType = CtDownloadRestore;
        if (OnResumed)
            OnResumed(resumeAt);
    }

    StatusMessage(1, QStringLiteral("RETR ") + remoteFile);
    FBytesTotal = 0;
    const QString reply = TSocketComponent::Transaction(QStringLiteral("RETR ") + remoteFile);
    BeginReplyText(reply);
    RequireReplyCode(reply);
    if (IsPortFailure(FReplyNumber)) {
        ReadReplyContinuation(reply);
        return FailWithReply(reply);
    }
    FFinalReplyDue = IsPreliminary(FReplyNumber);
    FBytesTotal = ExtractByteCount(reply);
    qint64 announced = AnnouncedSize(reply);
    const QString last = ReadFurtherLines(reply, [&](const QString& line) {
        if (FBytesTotal == 0)
            FBytesTotal = ExtractByteCount(line);
        if (announced == 0)
            announced = AnnouncedSize(line);
    });
    if (!Passive && !AcceptDataConnection())
        return false;
    SecureDataConnection();
    FBytesTotal = remoteSize > 0 ? remoteSize : ExtractByteCount(last);
    // What the file must come to: SIZE's answer (servers differ in what
    // they announce after REST), else the RETR reply's; nothing in ASCII
    // type, where servers announce their file's size, not the bytes on the
    // wire.
    const qint64 expected = FDataSocket->ConvertLineEnds ? 0 : remoteSize > 0 ? remoteSize : announced;

    try {
        MoveData([&] { CaptureAtMost(*FDataSocket, target, expected > 0 ? expected - resumeAt : -1, expected); });
    } catch (const EBeyondBound& e) {
        FDataSocket->RequestCloseSocket();
        target.KeepOnFailure({});  // what came is not the file announced
        return FailTransfer(e.Message(), std::current_exception());
    }
    const bool tlsCut = FDataSocket->TlsEndedWithoutClose();
    FDataSocket->RequestCloseSocket();
    FBytesTotal = BytesRecvd();
    StatusMessage(1, QStringLiteral("Received ") + QString::number(FDataSocket->SocketBytesRecvd()) +
                         QStringLiteral(" Bytes"));
    if (!ReadFinalReply())
        return false;
    if (expected > 0 && FBytesTotal != expected) {
        const QString reason = QStringLiteral("received %1 bytes of the %2 the server announced")
                                   .arg(FBytesTotal)
                                   .arg(expected);
        FDataConnectionFailed = true;
        return FailTransfer(reason, std::make_exception_ptr(Exception(reason)));
    }
    // Without close_notify only the size tells a whole file from a cut one.
    if (tlsCut && expected == 0)
        return FailTlsCut(QStringLiteral("file"));
    target.Commit();
    if (OnTransactionStop)
        OnTransactionStop(this);
    return true;
}
