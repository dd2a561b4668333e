/*
 * Serves a scripted FTP conversation on a localhost port, one control connection at a time. Each
 * received line is recorded, announced and answered with a queued reply, else a set reply, else a
 * default. All output passes through FOutput, which writes chunks in order, waits out pauses and
 * performs closes. PASV, EPSV and PORT set up a data socket. A STOR or RETR answered with 1xx
 * starts a data phase; it runs once that socket is connected and ends with the final reply.
 */
#include "support/ScriptedFtpServer.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <sys/socket.h>

ScriptedReply ScriptedReply::text(const QByteArray& bytes)
{
    ScriptedReply reply;
    reply.chunks = {bytes};
    return reply;
}

// Every chunk after the first waits pauseMs before it is written, so a reply can arrive in pieces.
ScriptedReply ScriptedReply::split(const QList<QByteArray>& chunks, int pauseMs)
{
    ScriptedReply reply;
    reply.chunks = chunks;
    reply.pauseMs = pauseMs;
    return reply;
}

// No chunks and no close: the command gets no answer, and the reply is neither positive nor
// preliminary.
ScriptedReply ScriptedReply::silence()
{
    return {};
}

// With empty bytes only the close step is queued; reset makes that close a reset instead of an
// orderly shutdown.
ScriptedReply ScriptedReply::closing(const QByteArray& bytes, bool reset)
{
    ScriptedReply reply;
    if (!bytes.isEmpty())
        reply.chunks = {bytes};
    reply.closeAfter = true;
    reply.resetOnClose = reset;
    return reply;
}

ScriptedFtpServer::ScriptedFtpServer(QObject* parent)
    : QObject(parent)
    , FListener(new QTcpServer(this))
{
    connect(FListener, &QTcpServer::newConnection, this, &ScriptedFtpServer::acceptControl);
}

ScriptedFtpServer::~ScriptedFtpServer()
{
    // The client may still hold its end; resets keep its close quick.
    closeSocket(FData, true);
    closeSocket(FControl, true);
}

bool ScriptedFtpServer::start()
{
    return FListener->listen(QHostAddress::LocalHost, 0);
}

quint16 ScriptedFtpServer::port() const
{
    return FListener->serverPort();
}

void ScriptedFtpServer::setGreeting(const QByteArray& bytes)
{
    FGreeting = ScriptedReply::text(bytes);
}

void ScriptedFtpServer::setGreeting(const ScriptedReply& greeting)
{
    FGreeting = greeting;
}

void ScriptedFtpServer::setReply(const QString& verb, const ScriptedReply& reply)
{
    // Verbs are stored upper-case to match the lookup in handleCommand; a set reply answers every
    // later use once the queue is empty.
    FReplies.insert(verb.toUpper(), reply);
}

void ScriptedFtpServer::queueReply(const QString& verb, const ScriptedReply& reply)
{
    FQueued[verb.toUpper()].append(reply);
}

void ScriptedFtpServer::setActiveConnect(ActiveConnect when)
{
    FActiveConnect = when;
}

void ScriptedFtpServer::setFile(const QString& name, const QByteArray& content)
{
    FFiles.insert(name, content);
}

void ScriptedFtpServer::setFinalReply(const QByteArray& bytes)
{
    FFinalReply = bytes;
}

void ScriptedFtpServer::setDataCut(qint64 bytes, DataCut how)
{
    FDataCut = bytes;
    FDataCutMode = how;
}

void ScriptedFtpServer::dropControlConnection(bool reset)
{
    FOutput.clear();
    closeSocket(FControl, reset);
}

ScriptedReply ScriptedFtpServer::defaultReply(const QString& verb)
{
    static const QHash<QString, QByteArray> replies{
        {"USER", "331 Password required.\r\n"},
        {"PASS", "230 Logged in.\r\n"},
        {"PASV", "227 Entering Passive Mode (127,0,0,1,{p1},{p2}).\r\n"},
        {"EPSV", "229 Entering Extended Passive Mode (|||{port}|).\r\n"},
        {"PORT", "200 PORT command successful.\r\n"},
        {"STOR", "150 Ok to send data.\r\n"},
        {"RETR", "150 Opening BINARY mode data connection ({size} bytes).\r\n"},
        {"TYPE", "200 Type set.\r\n"},
        {"NOOP", "200 NOOP ok.\r\n"},
        {"CWD", "250 Directory changed.\r\n"},
        {"PWD", "257 \"/\" is the current directory.\r\n"},
        {"MKD", "257 Directory created.\r\n"},
        {"RMD", "250 Directory removed.\r\n"},
        {"DELE", "250 File deleted.\r\n"},
        {"SYST", "215 UNIX Type: L8\r\n"},
        {"ABOR", "226 Abort successful.\r\n"},
    };
    // QUIT closes the connection after its 221; the handlers fill in the placeholders, and any
    // other verb gets 502.
    if (verb == "QUIT")
        return ScriptedReply::closing("221 Goodbye.\r\n");
    return ScriptedReply::text(replies.value(verb, "502 Command not implemented.\r\n"));
}

void ScriptedFtpServer::acceptControl()
{
    while (QTcpSocket* socket = FListener->nextPendingConnection()) {
        // A new connection replaces the current one, which closes in an orderly way; the cleared
        // input keeps an old partial line out.
        closeSocket(FControl, false);
        FControl = socket;
        FControlInput.clear();
        ++FControlCount;
        connect(socket, &QTcpSocket::readyRead, this, &ScriptedFtpServer::readCommands);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        sendReply(FGreeting);
    }
}

void ScriptedFtpServer::readCommands()
{
    auto* socket = qobject_cast<QTcpSocket*>(sender());
    if (socket != FControl)
        return;
    FControlInput += socket->readAll();
    qsizetype end;
    // Bytes after the last newline stay buffered; a trailing carriage return is removed, so
    // "NOOP\r\n" is handled as "NOOP".
    while (FControl == socket && (end = FControlInput.indexOf('\n')) >= 0) {
        QByteArray line = FControlInput.left(end);
        FControlInput.remove(0, end + 1);
        if (line.endsWith('\r'))
            line.chop(1);
        handleCommand(QString::fromUtf8(line));
    }
}

void ScriptedFtpServer::handleCommand(const QString& line)
{
    FCommands.append(line);
    emit commandReceived(line);

    // "retr a b.txt" gives verb RETR and argument "a b.txt"; with no space the whole line is the
    // verb.
    const qsizetype space = line.indexOf(' ');
    const QString verb = line.left(space).toUpper();
    const QString argument = space < 0 ? QString() : line.mid(space + 1);
    if (verb == "PASV" || verb == "EPSV")
        handlePassive(verb);
    else if (verb == "PORT")
        handlePort(argument);
    else if (verb == "STOR" || verb == "RETR")
        handleTransfer(verb, argument);
    else
        sendReply(replyFor(verb));
}

void ScriptedFtpServer::handlePassive(const QString& verb)
{
    ScriptedReply reply = replyFor(verb);
    // A scripted refusal is sent as it stands, and no listener is opened.
    if (!isPositive(reply)) {
        sendReply(reply);
        return;
    }
    dropDataSocket(false);
    openPassiveListener();
    const quint16 dataPort = FPassiveListener->serverPort();
    // Port 50000, for example, fills {port} with 50000, {p1} with 195 and {p2} with 80, since 195
    // × 256 + 80 = 50000.
    reply = fillIn(reply, "{port}", QByteArray::number(dataPort));
    reply = fillIn(reply, "{p1}", QByteArray::number(dataPort >> 8));
    reply = fillIn(reply, "{p2}", QByteArray::number(dataPort & 0xff));
    sendReply(reply);
}

void ScriptedFtpServer::handlePort(const QString& argument)
{
    dropDataSocket(false);
    const QStringList fields = argument.split(',');
    bool ok = fields.size() == 6;
    int values[6] = {};
    for (int i = 0; ok && i < 6; ++i)
        values[i] = fields[i].trimmed().toInt(&ok);
    if (!ok) {
        sendReply(ScriptedReply::text("501 Syntax error in PORT.\r\n"));
        return;
    }
    FActiveHost = QStringLiteral("%1.%2.%3.%4").arg(values[0]).arg(values[1]).arg(values[2]).arg(values[3]);
    FActivePort = quint16(values[4] * 256 + values[5]);
    const ScriptedReply reply = replyFor("PORT");
    sendReply(reply);
    // In OnPort mode the connection back starts only after a positive reply is queued.
    if (isPositive(reply) && FActiveConnect == ActiveConnect::OnPort)
        connectActive();
}

void ScriptedFtpServer::handleTransfer(const QString& verb, const QString& name)
{
    const bool retr = verb == "RETR";
    // RETR of an unknown name gets 550 unless a RETR reply is scripted; {size} is 0 for names not
    // in FFiles.
    if (retr && !FFiles.contains(name) && !isScripted(verb)) {
        sendReply(ScriptedReply::text("550 " + name.toUtf8() + ": No such file.\r\n"));
        return;
    }
    ScriptedReply reply = replyFor(verb);
    reply = fillIn(reply, "{size}", QByteArray::number(FFiles.value(name).size()));
    sendReply(reply);
    // Only a reply starting with 1 opens the data phase; a refusal leaves any data socket as it
    // is.
    if (isPreliminary(reply))
        beginDataPhase(retr ? DataPhase::Retr : DataPhase::Stor, name);
}

bool ScriptedFtpServer::isScripted(const QString& verb) const
{
    return !FQueued.value(verb).isEmpty() || FReplies.contains(verb);
}

ScriptedReply ScriptedFtpServer::replyFor(const QString& verb)
{
    auto queued = FQueued.find(verb);
    if (queued != FQueued.end() && !queued->isEmpty())
        return queued->takeFirst();
    return FReplies.value(verb, defaultReply(verb));
}

void ScriptedFtpServer::sendReply(const ScriptedReply& reply)
{
    for (qsizetype i = 0; i < reply.chunks.size(); ++i)
        FOutput.append({FControl, reply.chunks[i], i == 0 ? 0 : reply.pauseMs});
    if (reply.closeAfter)
        FOutput.append({FControl, {}, 0, true, reply.resetOnClose});
    writePending();
}

void ScriptedFtpServer::writePending()
{
    while (!FPausing && !FOutput.isEmpty()) {
        OutputStep& step = FOutput.first();
        // A pausing step starts one timer and stops the loop; the timer clears that pause, and
        // later replies wait behind it meanwhile.
        if (step.pauseMs > 0) {
            FPausing = true;
            QTimer::singleShot(step.pauseMs, this, [this] {
                FPausing = false;
                FOutput.first().pauseMs = 0;
                writePending();
            });
            return;
        }
        const OutputStep done = FOutput.takeFirst();
        if (!done.socket)
            continue;
        if (done.close) {
            closeSocket(done.socket, done.reset);
        } else {
            done.socket->write(done.bytes);
            done.socket->flush();
        }
    }
}

ScriptedReply ScriptedFtpServer::fillIn(ScriptedReply reply, const QByteArray& key, const QByteArray& value)
{
    for (QByteArray& chunk : reply.chunks)
        chunk.replace(key, value);
    return reply;
}

bool ScriptedFtpServer::isPreliminary(const ScriptedReply& reply)
{
    return !reply.chunks.isEmpty() && reply.chunks.first().startsWith('1');
}

bool ScriptedFtpServer::isPositive(const ScriptedReply& reply)
{
    return !reply.chunks.isEmpty() && reply.chunks.first().startsWith('2');
}

void ScriptedFtpServer::openPassiveListener()
{
    // Each PASV or EPSV gets a fresh listener; a connection accepted on it replaces any earlier
    // data socket.
    delete FPassiveListener;
    FPassiveListener = new QTcpServer(this);
    FPassiveListener->listen(QHostAddress::LocalHost, 0);
    connect(FPassiveListener, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = FPassiveListener->nextPendingConnection())
            adoptDataSocket(socket);
    });
}

void ScriptedFtpServer::connectActive()
{
    auto* socket = new QTcpSocket(this);
    // The socket is adopted before it connects, so the phase starts from the connected signal
    // instead.
    adoptDataSocket(socket);
    connect(socket, &QTcpSocket::connected, this, &ScriptedFtpServer::runDataPhaseWhenReady);
    socket->connectToHost(FActiveHost, FActivePort);
}

void ScriptedFtpServer::adoptDataSocket(QTcpSocket* socket)
{
    dropDataSocket(false);
    FData = socket;
    ++FDataCount;
    // Only the newest data socket counts, and its events matter only while a phase runs.
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
        if (socket == FData && FPhase == DataPhase::Stor && FPhaseRunning)
            collectStorContent();
    });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
        if (socket != FData || !FPhaseRunning)
            return;
        // Unread bytes are taken before the phase ends. For RETR, this disconnect after all
        // content is written sends the final reply.
        if (FPhase == DataPhase::Stor && socket->bytesAvailable() > 0)
            keepStorContent(socket->readAll());
        FData = nullptr;
        socket->deleteLater();
        finishDataPhase();
    });
    runDataPhaseWhenReady();
}

void ScriptedFtpServer::beginDataPhase(DataPhase phase, const QString& name)
{
    FPhase = phase;
    FPhaseName = name;
    FPhaseBuffer.clear();
    FPhaseCount = 0;
    // The phase waits for a connected data socket, which a passive client may already have opened
    // before the command.
    FPhaseRunning = false;
    // Like vsftpd: connect back only once the transfer command has arrived.
    if (FActiveConnect == ActiveConnect::OnTransfer && FActivePort != 0 && !FData)
        connectActive();
    runDataPhaseWhenReady();
}

void ScriptedFtpServer::runDataPhaseWhenReady()
{
    if (FPhase == DataPhase::None || FPhaseRunning || !FData
        || FData->state() != QAbstractSocket::ConnectedState)
        return;
    FPhaseRunning = true;
    if (FPhase == DataPhase::Retr)
        sendRetrContent();
    else
        collectStorContent();
}

void ScriptedFtpServer::sendRetrContent()
{
    const QByteArray content = FFiles.value(FPhaseName);
    // A cut below the content size sends only the first FDataCut bytes: 100 bytes cut at 40 send
    // 40. Stall then keeps the socket open with no final reply.
    if (FDataCut >= 0 && FDataCut < content.size()) {
        FData->write(content.left(FDataCut));
        FData->flush();
        if (FDataCutMode != DataCut::Stall) {
            dropDataSocket(FDataCutMode == DataCut::Reset);
            finishDataPhase();
        }
        return;
    }
    FData->write(content);
    // The disconnected signal, once everything is written, finishes the phase.
    FData->disconnectFromHost();
}

void ScriptedFtpServer::collectStorContent()
{
    keepStorContent(FData->readAll());
    // At the cut the content is trimmed: a cut of 40 with 64 bytes read at once keeps 40. Every
    // mode but Reset closes orderly here.
    if (FDataCut >= 0 && FPhaseCount >= FDataCut) {
        FPhaseBuffer.truncate(FDataCut);
        FPhaseCount = FDataCut;
        dropDataSocket(FDataCutMode == DataCut::Reset);
        finishDataPhase();
    }
}

void ScriptedFtpServer::keepStorContent(const QByteArray& bytes)
{
    FPhaseCount += bytes.size();
    // The count always grows; the bytes themselves are kept only while FKeepStored is set.
    if (FKeepStored)
        FPhaseBuffer += bytes;
}

void ScriptedFtpServer::finishDataPhase()
{
    // Only STOR records a result, under the transfer's name; the final reply follows either way.
    if (FPhase == DataPhase::Stor) {
        FReceived.insert(FPhaseName, FPhaseBuffer);
        FReceivedSize.insert(FPhaseName, FPhaseCount);
    }
    FPhase = DataPhase::None;
    FPhaseRunning = false;
    FPhaseBuffer.clear();
    sendReply(ScriptedReply::text(FFinalReply));
}

void ScriptedFtpServer::dropDataSocket(bool reset)
{
    if (!FData)
        return;
    // Clearing FData and removing this server's connections first keeps the disconnected handler
    // from finishing the phase twice.
    QTcpSocket* socket = FData;
    FData = nullptr;
    socket->disconnect(this);
    closeSocket(socket, reset);
    socket->deleteLater();
}

void ScriptedFtpServer::closeSocket(QTcpSocket* socket, bool reset)
{
    if (!socket)
        return;
    socket->flush();
    if (reset) {
        // Linger on with a zero timeout makes abort send a TCP reset; disconnectFromHost closes
        // after pending writes.
        const linger hard{1, 0};
        ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        socket->abort();
    } else {
        socket->disconnectFromHost();
    }
}
