// TFtpClient: the control connection: login, replies, raw commands, QUIT.
// Uploads and downloads are in FtpTransfer.cpp.

#include "ftp/FtpClient.h"

#include "ftp/FtpReplies.h"
#include "ftp/TlsLink.h"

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
    return FDataSocket ? FResumedAt + FDataSocket->SocketBytesSent() : 0;
}

qint64 TFtpClient::BytesRecvd() const
{
    return FDataSocket ? FResumedAt + FDataSocket->SocketBytesRecvd() : 0;
}

qint64 TFtpClient::TransferredBytes() const
{
    if (!FDataSocket)
        return FTransferredBytes;
    return FDataSocket->SocketBytesSent() + FDataSocket->SocketBytesRecvd();
}

// ---------------------------------------------------------------------------
// Replies

QString TFtpClient::Transaction(const QString& command)
{
    const QString reply = TSocketComponent::Transaction(command);
    BeginReplyText(reply);
    ReadReplyContinuation(reply);
    return reply;
}

void TFtpClient::BeginReplyText(const QString& replyLine)
{
    FReplyText = WithoutLineEnd(replyLine);
    FReplyLines = QStringList{FReplyText};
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
        if (FReplyLines.size() >= MaxReplyLines || FReplyText.size() >= MaxReplyChars)
            RejectEndlessReply();
        last = ReadLn();
        if (last.isEmpty())
            break;  // the server closed the connection
        StatusMessage(1, last);
        FReplyText += QLatin1Char(' ') + WithoutLineEnd(last);
        FReplyLines += WithoutLineEnd(last);
        if (eachLine)
            eachLine(last);
    }
    return last;
}

QString TFtpClient::Command(const QString& command)
{
    const QString reply = Transaction(command);
    RequireReplyCode(reply);
    return reply;
}

QString TFtpClient::CommandFinal(const QString& command)
{
    return ReadPastPreliminary(Command(command));
}

QString TFtpClient::ReadReply()
{
    FReplyNumber = 0;
    FLastReply = ReadLn();
    if (!FLastReply.isEmpty()) {
        StatusMessage(1, FLastReply);
        FReplyNumber = ReplyNumberOf(FLastReply);
    }
    BeginReplyText(FLastReply);
    ReadReplyContinuation(FLastReply);
    return FLastReply;
}

// A 1xx reply only says that the answer is on its way.
QString TFtpClient::ReadPastPreliminary(QString reply)
{
    while (IsPreliminary(FReplyNumber)) {
        reply = ReadReply();
        RequireReplyCode(reply);
    }
    return reply;
}

void TFtpClient::RequireReplyCode(const QString& reply)
{
    if (reply.isEmpty())
        RaiseConnectionClosed();
    if (HasReplyCode(reply))
        return;
    FFailureReason = QStringLiteral("the server's reply has no reply code: \"%1\"").arg(WithoutLineEnd(reply));
    throw FTPException(reply);
}

// What is left of such a reply would be read as the replies of later
// commands: the connection goes.
void TFtpClient::RejectEndlessReply()
{
    FFailureReason = QStringLiteral("the server's reply goes on for more than %1 lines or %2 characters")
                         .arg(MaxReplyLines)
                         .arg(MaxReplyChars);
    StatusMessage(1, FFailureReason);
    TSocketComponent::Disconnect();
    throw ESockError(FFailureReason);
}

void TFtpClient::RaiseConnectionClosed()
{
    FFailureReason = ConnectionReason(kConnectionClosedText);
    throw EConnectionClosed(kConnectionClosedText);
}

// ---------------------------------------------------------------------------
// Connect and login

void TFtpClient::Connect()
{
    FFailureReason.clear();
    FCanceled = false;
    if (FConnected)
        return;
    ClearInput();
    FExtendedPassiveRefused = false;
    FFeatures.reset();
    FRemoteFolder.reset();
    PrepareTls();
    TSocketComponent::Connect();
    try {
        if (Security == TSecurity::Implicit)
            StartControlTls();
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
    const QString first = ReadReply();
    RequireReplyCode(first);
    return ReadPastPreliminary(first);
}

void TFtpClient::LogIn()
{
    QString greeting;
    RunLoginStep([&] { greeting = ReadGreeting(); });
    if (FReplyNumber > 400)
        RejectLogin(greeting);
    if (Security == TSecurity::Explicit)
        NegotiateExplicitTls();
    if (Security != TSecurity::None)
        ProtectData();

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
    SetBinaryType();
    if (OnConnect)
        OnConnect(this);
}

void TFtpClient::PrepareTls()
{
    FTlsContext.reset();
    if (Security == TSecurity::None)
        return;
    FTlsContext = std::make_unique<TTlsContext>();
    if (!FTlsContext->Handle() || (!CaFile.isEmpty() && !FTlsContext->AddCaFile(CaFile))) {
        FFailureReason = FTlsContext->ErrorText();
        if (OnConnectionFailed)
            OnConnectionFailed(this);
        throw ESockError(QStringLiteral("TLS Not Available"));
    }
    for (const QString& fingerprint : std::as_const(TrustedFingerprints))
        FTlsContext->TrustFingerprint(fingerprint);
}

void TFtpClient::StartControlTls()
{
    StartTls(*FTlsContext, Host);
}

// A server that will not do TLS ends the login: the password never goes out
// in clear text.
void TFtpClient::NegotiateExplicitTls()
{
    StatusMessage(1, QStringLiteral("AUTH TLS"));
    QString reply;
    RunLoginStep([&] { reply = CommandFinal(QStringLiteral("AUTH TLS")); });
    if (FReplyNumber / 100 != 2) {
        FFailureReason = QStringLiteral("the server refused AUTH TLS: ") + FReplyText;
        if (OnConnectionFailed)
            OnConnectionFailed(this);
        throw FTPException(reply);
    }
    StartControlTls();
}

void TFtpClient::ProtectData()
{
    StatusMessage(1, QStringLiteral("PBSZ 0"));
    LoginStep(QStringLiteral("PBSZ 0"));
    StatusMessage(1, QStringLiteral("PROT P"));
    LoginStep(QStringLiteral("PROT P"));
}

void TFtpClient::LoginStep(const QString& command)
{
    QString reply;
    RunLoginStep([&] { reply = CommandFinal(command); });
    if (IsLoginFailure(FReplyNumber))
        RejectLogin(reply);
}

// A closed connection, a line break in a command or a reply without a code
// fails the login through OnConnectionFailed; other socket errors have been
// told through OnError.
void TFtpClient::RunLoginStep(const std::function<void()>& step)
{
    try {
        step();
    } catch (const EConnectionClosed&) {
        if (OnConnectionFailed)
            OnConnectionFailed(this);
        throw;
    } catch (const ESockError&) {
        throw;
    } catch (const Exception&) {
        if (OnConnectionFailed)
            OnConnectionFailed(this);
        throw;
    }
}

// Servers start in ASCII type, which changes the bytes of every other file;
// a server that refuses binary keeps its own type.
void TFtpClient::SetBinaryType()
{
    StatusMessage(1, QStringLiteral("TYPE I"));
    RunLoginStep([this] { CommandFinal(QStringLiteral("TYPE I")); });
    FAsciiType = false;
}

void TFtpClient::RejectLogin(const QString& reply)
{
    FFailureReason = FReplyText;
    if (OnConnectionFailed)
        OnConnectionFailed(this);
    throw FTPException(reply);
}

// ---------------------------------------------------------------------------
// Commands

void TFtpClient::DoCommand(const QString& command)
{
    FFailureReason.clear();
    FRemoteFolder.reset();   // any raw command may change the folder
    const TCmdType type = ClassifyCommand(command);
    if (type == CtList || type == CtNList) {
        List(command);
        return;
    }
    if (CommandSteps(command, type) && OnSuccess)
        OnSuccess(type);
}

bool TFtpClient::CommandSteps(const QString& command, TCmdType type)
{
    FCanceled = false;
    CheckConnection();
    StatusMessage(1, command);
    if (DataAvailable())
        Read(0);  // a stray reply of an earlier command
    QString reply;
    try {
        reply = CommandFinal(command);
    } catch (const ESockError&) {
        throw;
    } catch (const Exception&) {
        // Refused before it was sent, or answered without a reply code.
        FailCommand(type, std::current_exception());
        return false;
    }
    if (IsCommandFailure(FReplyNumber)) {
        FFailureReason = FReplyText;
        if (IsUnsupported(FReplyNumber) && OnUnSupportedFunction)
            OnUnSupportedFunction(type);
        FailCommand(type, std::make_exception_ptr(FTPException(reply)));
        return false;
    }
    NoteTypeCommand(command);
    return true;
}

// A step of a tree walk, which the caller tells about as it likes.
bool TFtpClient::SetModified(const QString& remoteFile, const QDateTime& modified)
{
    FFailureReason.clear();
    // Servers without MFMT (vsftpd) set the time with MDTM and a time
    // before the name; one that knows neither way is not asked.
    const bool mfmt = OffersFeature(QStringLiteral("MFMT"));
    if (!mfmt && !OffersFeature(QStringLiteral("MDTM")))
        return false;
    const QDateTime utc = modified.toUTC();
    if (!utc.isValid() || utc.date().year() < 1 || utc.date().year() > 9999) {
        FFailureReason = QStringLiteral("MFMT carries no time outside the years 1 to 9999");
        FailCommand(CtDoCommand, std::make_exception_ptr(FTPException(FFailureReason)));
        return true;
    }
    CommandSteps((mfmt ? QStringLiteral("MFMT ") : QStringLiteral("MDTM ")) + utc.toString(QStringLiteral("yyyyMMddHHmmss")) + QLatin1Char(' ') + remoteFile,
                 CtDoCommand);
    return true;
}

std::optional<TRemoteEntry> TFtpClient::ResolveLink(const QString& path)
{
    FFailureReason.clear();
    CheckConnection();
    const auto ask = [this](const QString& command) {
        if (DataAvailable())
            Read(0);   // a stray reply of an earlier command
        StatusMessage(1, command);
        return WithoutLineEnd(CommandFinal(command));
    };
    TRemoteEntry entry;
    const QString size = ask(QStringLiteral("SIZE ") + path);
    bool ok = false;
    entry.Size = size.mid(4).trimmed().toLongLong(&ok);
    if (FReplyNumber == 213 && ok && entry.Size >= 0) {
        entry.Kind = TEntryKind::File;
        entry.Modified = ModificationTimeUtc(ModificationTimeOf(ask(QStringLiteral("MDTM ") + path)));
        return entry;
    }
    if (DataAvailable())
        Read(0);
    const QString here = KnownFolder();
    if (here.isEmpty())
        return std::nullopt;
    ask(QStringLiteral("CWD ") + path);
    if (FReplyNumber / 100 != 2)
        return std::nullopt;
    TRemoteEntry folder;
    folder.Kind = TEntryKind::Folder;
    const QString inside = ask(QStringLiteral("PWD"));
    if (FReplyNumber == 257)
        folder.Target = QuotedFolderOf(inside);
    ask(QStringLiteral("CWD ") + here);
    if (FReplyNumber / 100 != 2)
        throw FTPException(QStringLiteral("Cannot go back to %1 after entering %2").arg(here, path));
    return folder;
}

QString TFtpClient::CurrentFolder()
{
    FFailureReason.clear();
    if (!CommandSteps(QStringLiteral("PWD"), CtCurrentDir))
        return QString();
    // Asked afresh (it keeps an idle connection alive), and kept for the
    // uploads' records.
    const QString folder = QuotedFolderOf(FReplyText);
    FRemoteFolder = folder;
    if (folder.isEmpty()) {
        FFailureReason = QStringLiteral("PWD named no folder: ") + FReplyText;
        FailCommand(CtCurrentDir, std::make_exception_ptr(FTPException(FFailureReason)));
    }
    return folder;
}

void TFtpClient::FailCommand(TCmdType type, const std::exception_ptr& failure)
{
    FLastFailure = failure;
    if (!HandledBy(OnFailure, type))
        std::rethrow_exception(failure);
}

void TFtpClient::NoteTypeCommand(const QString& command)
{
    const QString word = NthField(command, QLatin1Char(' '), 1);
    if (word.compare(QLatin1String("TYPE"), Qt::CaseInsensitive) != 0)
        return;
    const QString argument = command.mid(word.size()).trimmed();
    FAsciiType = argument.startsWith(QLatin1Char('A'), Qt::CaseInsensitive);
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
    // The server's close may have closed the socket during QUIT already.
    if (FConnected)
        TSocketComponent::Disconnect();
    if (failure)
        std::rethrow_exception(failure);
}
