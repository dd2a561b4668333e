// TFtpClient: the control connection: login, replies, raw commands, QUIT.
// Uploads and downloads are in FtpTransfer.cpp.

#include "ftp/FtpClient.h"

#include "ftp/FtpReplies.h"

#include <exception>

TFtpClient::TFtpClient(QObject* owner) : TSocketComponent(owner)
{
    Port = 21;
    FDataSocket = nullptr;
    Vendor = 2411;
    FOnDataArrival = [this](QObject*) { OnControlDataArrival(); };
}

TFtpClient::~TFtpClient()
{
    Cancel();
    Abort();
}

void TFtpClient::Abort()
{
    StatusMessage(8, QStringLiteral("Abort"));
    if (FDataSocket)
        FDataSocket->Cancel();
}

qint64 TFtpClient::BytesSent() const
{
    return FDataSocket ? FDataSocket->SocketBytesSent() : 0;
}

qint64 TFtpClient::BytesRecvd() const
{
    return FDataSocket ? FDataSocket->SocketBytesRecvd() : 0;
}

// ---------------------------------------------------------------------------
// Replies

QString TFtpClient::Transaction(const QString& command)
{
    const QString reply = TSocketComponent::Transaction(command);
    ReadReplyContinuation(reply);
    return reply;
}

void TFtpClient::ReadReplyContinuation(const QString& replyLine)
{
    ReadFurtherLines(replyLine, {});
}

QString TFtpClient::ReadFurtherLines(const QString& replyLine,
                                     const std::function<void(const QString&)>& eachLine)
{
    QString last = replyLine;
    while (ReplyGoesOn(replyLine, last)) {
        last = ReadLn();
        if (last.isEmpty())
            break;  // the server closed the connection
        StatusMessage(1, last);
        if (eachLine)
            eachLine(last);
    }
    return last;
}

QString TFtpClient::Command(const QString& command)
{
    const QString reply = Transaction(command);
    if (reply.isEmpty())
        throw ESockError(kConnectionClosedText);
    return reply;
}

// ---------------------------------------------------------------------------
// Connect and login

void TFtpClient::Connect()
{
    FCanceled = false;
    if (FConnected)
        return;
    ClearInput();
    TSocketComponent::Connect();
    try {
        LogIn();
    } catch (...) {
        // An exception of this clean-up replaces the first one.
        Disconnect();
        StatusMessage(1, QStringLiteral("Disconnected"));
        throw;
    }
}

QString TFtpClient::ReadGreeting()
{
    const QString first = ReadLn();
    if (!first.isEmpty())
        StatusMessage(1, first);
    FReplyNumber = ReplyNumberOf(first);
    ReadFurtherLines(first, {});
    return first;
}

void TFtpClient::LogIn()
{
    const QString greeting = ReadGreeting();
    if (greeting.isEmpty()) {
        if (OnConnectionFailed)
            OnConnectionFailed(this);
        throw ESockError(kConnectionClosedText);
    }
    if (FReplyNumber > 400)
        RejectLogin(greeting);

    if (FWAuthenticate) {
        LoginStep(QStringLiteral("USER ") + FWUserID);
        if (FReplyNumber == 331) {
            StatusMessage(1, QStringLiteral("PASS "));
            LoginStep(QStringLiteral("PASS ") + FWPassword);
        }
    }
    if ((UserID.isEmpty() || Password.isEmpty()) && OnAuthenticationNeeded) {
        bool handled = false;
        OnAuthenticationNeeded(handled);  // may fill in UserID and Password
    }
    if (!Proxy.isEmpty()) {
        // The proxy's answers are not judged; the server's USER/PASS are.
        switch (FirewallType) {
        case FTUser:
            Transaction(QStringLiteral("USER ") + UserID + QLatin1Char('@') + Host);
            break;
        case FtOpen:
            Transaction(QStringLiteral("OPEN ") + Host);
            break;
        case FtSite:
            Transaction(QStringLiteral("SITE ") + Host);
            break;
        }
    }
    if (Proxy.isEmpty() || FirewallType != FTUser) {
        StatusMessage(1, QStringLiteral("USER ") + UserID);
        LoginStep(QStringLiteral("USER ") + UserID);
    }
    if (FReplyNumber == 331) {
        StatusMessage(1, QStringLiteral("PASS "));  // the password itself is never reported
        LoginStep(QStringLiteral("PASS ") + Password);
    }
    if (OnConnect)
        OnConnect(this);
}

void TFtpClient::LoginStep(const QString& command)
{
    const QString reply = Transaction(command);
    if (reply.isEmpty()) {
        if (OnConnectionFailed)
            OnConnectionFailed(this);
        throw ESockError(kConnectionClosedText);
    }
    if (IsLoginFailure(FReplyNumber))
        RejectLogin(reply);
}

void TFtpClient::RejectLogin(const QString& reply)
{
    if (OnConnectionFailed)
        OnConnectionFailed(this);
    throw FTPException(reply);
}

// ---------------------------------------------------------------------------
// Commands

void TFtpClient::DoCommand(const QString& command)
{
    const TCmdType type = ClassifyCommand(command);
    FCanceled = false;
    CheckConnection();
    StatusMessage(1, command);
    if (DataAvailable())
        Read(0);  // a stray reply of an earlier command
    const QString reply = Command(command);
    if (IsCommandFailure(FReplyNumber)) {
        if (IsUnsupported(FReplyNumber) && OnUnSupportedFunction)
            OnUnSupportedFunction(type);
        if (!OnFailure)
            throw FTPException(reply);
        bool handled = false;
        OnFailure(handled, type);
        if (!handled)
            throw FTPException(reply);
        return;
    }
    if (OnSuccess)
        OnSuccess(type);
}

void TFtpClient::Disconnect()
{
    // A handler of an error raised by this very QUIT may call Disconnect again.
    if (FDisconnecting)
        return;
    FCanceled = false;
    if (!FConnected)
        return;
    FDisconnecting = true;
    struct TReset {
        bool& flag;
        ~TReset() { flag = false; }
    } reset{FDisconnecting};

    StatusMessage(1, QStringLiteral("QUIT"));
    std::exception_ptr failure;
    try {
        Vendor = 2411;
        if (DataAvailable())
            Read(0);
        const QString reply = Transaction(QStringLiteral("QUIT"));
        if (IsQuitFailure(FReplyNumber))
            throw FTPException(reply);
    } catch (...) {
        failure = std::current_exception();
    }
    TSocketComponent::Disconnect();
    if (failure)
        std::rethrow_exception(failure);
}
