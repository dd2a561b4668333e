// TFtpClient: uploads and downloads over a data connection of their own.

#include "ftp/FtpClient.h"

#include "ftp/FtpReplies.h"
#include "ftp/LocalFile.h"

#include <QFileInfo>

#include <exception>

namespace {

bool IsAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// A port number field of a PASV reply.
int ToInteger(const QString& field)
{
    bool ok = false;
    const int value = field.trimmed().toInt(&ok);
    if (!ok)
        throw Exception(QStringLiteral("'%1' is not a valid integer value").arg(field));
    return value;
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

void TFtpClient::Download(const QString& remoteFile, const QString& localFile)
{
    RunTransfer(true, [&] { return DownloadSteps(remoteFile, localFile); });
}

// Set-up, the given steps and the clean-up, inside the outer handler that
// passes every exception through OnFailure once more.
void TFtpClient::RunTransfer(bool download, const std::function<bool()>& steps)
{
    try {
        FCanceled = false;
        CheckConnection();
        FTransferLock.lock();
        bool succeeded = false;
        std::exception_ptr failure;
        try {
            if (DataAvailable())
                Read(0);
            CreateDataSocket(download);
            succeeded = steps();
        } catch (...) {
            failure = std::current_exception();
        }
        CleanUpTransfer(download, succeeded && !failure);
        if (failure)
            std::rethrow_exception(failure);
    } catch (...) {
        if (!OnFailure)
            throw;
        bool handled = false;
        OnFailure(handled, CtCopy);
        if (!handled)
            throw;
    }
}

void TFtpClient::CreateDataSocket(bool download)
{
    FDataSocket = new TSocketComponent(this);
    FDataSocket->TimeOut = TimeOut;
    if (download)
        FDataSocket->OnPacketRecvd = OnPacketRecvd;
    else
        FDataSocket->OnPacketSent = OnPacketSent;
}

void TFtpClient::CleanUpTransfer(bool download, bool succeeded)
{
    delete FDataSocket;
    FDataSocket = nullptr;
    {
        struct TUnlock {
            QRecursiveMutex& lock;
            ~TUnlock() { lock.unlock(); }
        } unlock{FTransferLock};
        if (download && FCanceled) {
            FCanceled = false;
            Transaction(QStringLiteral("ABOR"));
        }
    }
    if (succeeded && OnSuccess)
        OnSuccess(CtCopy);
}

bool TFtpClient::FailWithReply(const QString& reply)
{
    if (!OnFailure)
        throw FTPException(reply);
    bool handled = false;
    OnFailure(handled, CtCopy);
    if (!handled)
        throw FTPException(reply);
    return false;
}

bool TFtpClient::OpenDataConnection()
{
    if (Passive) {
        const QString reply = Command(QStringLiteral("PASV"));
        if (IsPasvFailure(FReplyNumber))
            return FailWithReply(reply);
        // The server's address in the reply is ignored: the data connection
        // goes to the host of the control connection.
        const int high = ToInteger(NthField(reply, QLatin1Char(','), 5));
        const int low = ToInteger(NthField(NthField(reply, QLatin1Char(','), 6), QLatin1Char(')'), 1));
        FDataSocket->Port = low + 256 * high;
        FDataSocket->Host = Host;
        FDataSocket->Connect();
        return true;
    }
    // The server may connect as soon as it has the PORT, so listen first.
    FDataSocket->Port = 0;
    FDataSocket->Listen(true);
    const QString reply = Command(QStringLiteral("PORT ") + LocalAddressText() + FDataSocket->LocalPortText());
    if (IsPortFailure(FReplyNumber))
        return FailWithReply(reply);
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
        const QString reply = ReadLn();
        StatusMessage(1, reply);
        ReadReplyContinuation(reply);
        FReplyNumber = ReplyNumberOf(reply);
        return FailWithReply(reply);
    }
    FAwaitingDataConnection = false;
    FDataSocket->AdoptSocket(accepted);
    return true;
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
// did not complete the transfer.
bool TFtpClient::ReadFinalReply()
{
    if (FCanceled || FTimedOut)
        return true;
    const QString reply = ReadLn();
    StatusMessage(1, reply);
    if (FCanceled || FTimedOut)
        return true;
    ReadReplyContinuation(reply);
    FReplyNumber = ReplyNumberOf(reply);
    if (IsFinalReplyFailure(FReplyNumber))
        return FailWithReply(reply);
    return true;
}

bool TFtpClient::UploadSteps(const QString& localFile, const QString& remoteFile)
{
    {
        QFile file(localFile);
        OpenLocalFile(file, QIODevice::ReadOnly);
        FBytesTotal = file.size();
    }
    if (!OpenDataConnection())
        return false;

    QString reply;
    if (!remoteFile.isEmpty()) {
        StatusMessage(1, QStringLiteral("STOR ") + remoteFile);
        reply = Command(QStringLiteral("STOR ") + remoteFile);
    } else {
        StatusMessage(1, QStringLiteral("STOR ") + localFile);
        reply = Command(QStringLiteral("STOR ") + QFileInfo(localFile).fileName());
    }
    if (IsPortFailure(FReplyNumber)) {
        if (IsUnsupported(FReplyNumber) && OnUnSupportedFunction)
            OnUnSupportedFunction(CtCopy);
        return FailWithReply(reply);
    }
    if (!Passive && !AcceptDataConnection())
        return false;

    if (OnTransactionStart)
        OnTransactionStart(this);
    if (!FCanceled && !FTimedOut)
        FDataSocket->SendFile(localFile);
    if (OnTransactionStop)
        OnTransactionStop(this);
    // Without linger the close delivers what is still queued instead of a reset.
    FDataSocket->SetLinger(false);
    FDataSocket->RequestCloseSocket();
    return ReadFinalReply();
}

bool TFtpClient::DownloadSteps(const QString& remoteFile, const QString& localFile)
{
    if (!OpenDataConnection())
        return false;

    StatusMessage(1, QStringLiteral("RETR ") + remoteFile);
    FBytesTotal = 0;
    const QString reply = TSocketComponent::Transaction(QStringLiteral("RETR ") + remoteFile);
    if (reply.isEmpty())
        throw ESockError(kConnectionClosedText);
    if (IsPortFailure(FReplyNumber))
        return FailWithReply(reply);
    FBytesTotal = ExtractByteCount(reply);
    const QString last = ReadFurtherLines(reply, [this](const QString& line) {
        if (FBytesTotal == 0)
            FBytesTotal = ExtractByteCount(line);
    });
    if (!Passive && !AcceptDataConnection())
        return false;
    FBytesTotal = ExtractByteCount(last);

    if (OnTransactionStart)
        OnTransactionStart(this);
    if (!FCanceled && !FTimedOut)
        FDataSocket->CaptureFile(localFile.isEmpty() ? remoteFile : localFile);
    if (OnTransactionStop)
        OnTransactionStop(this);
    FDataSocket->RequestCloseSocket();
    FBytesTotal = FDataSocket->SocketBytesRecvd();
    StatusMessage(1, QStringLiteral("Received ") + QString::number(FBytesTotal) + QStringLiteral(" Bytes"));
    if (!ReadFinalReply())
        return false;
    if (OnTransactionStop)
        OnTransactionStop(this);
    return true;
}
