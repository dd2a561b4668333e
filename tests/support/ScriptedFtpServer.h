#pragma once

// ScriptedFtpServer: an in-process FTP server on 127.0.0.1 for engine tests.
//
// It runs on the caller's thread and is served by whatever pumps that
// thread's events, which includes the FTP engine's own wait loops. Replies
// are exact bytes, so a test decides on line ends, multi-line replies, packet
// boundaries, silence and dropped connections.
//
// Replies are looked up per command verb (case-insensitive): first a queued
// one-shot reply, then a reply set with setReply, then a built-in default
// (see defaultReply). Unknown verbs get "502 Command not implemented.".
// In a reply, "{p1}"/"{p2}" (PASV) are replaced by the data port's high and
// low byte, "{port}" (EPSV) by the data port and "{size}" (RETR) by the size of the served file.
//
// Data connections: PASV or EPSV opens a listener on a fresh port; PORT remembers the
// announced address and connects back at the moment setActiveConnect names.
// A STOR or RETR whose reply starts with "1" runs the data phase: RETR sends
// the file set with setFile, STOR collects the bytes into receivedFile. When
// the data connection has closed, the final reply (setFinalReply) follows on
// the control connection.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>

class QTcpServer;
class QTcpSocket;

// One reply: chunks written in order, each later chunk after a pause. Replies
// go out one after the other: the next starts when this one is written.
struct ScriptedReply {
    QList<QByteArray> chunks;  // none: the server stays silent
    int pauseMs = 0;           // before every chunk but the first
    bool closeAfter = false;   // drop the control connection afterwards
    bool resetOnClose = false; // drop it with a reset instead of a FIN

    static ScriptedReply text(const QByteArray& bytes);
    static ScriptedReply split(const QList<QByteArray>& chunks, int pauseMs);
    static ScriptedReply silence();
    // Writes bytes (possibly none, possibly part of a line), then closes.
    static ScriptedReply closing(const QByteArray& bytes, bool reset = false);
};

class ScriptedFtpServer : public QObject {
    Q_OBJECT
public:
    enum class ActiveConnect { OnPort, OnTransfer, Never };
    // How a data connection ends early: closed, reset, or left open with
    // nothing more sent (RETR only).
    enum class DataCut { Close, Reset, Stall };

    explicit ScriptedFtpServer(QObject* parent = nullptr);
    ~ScriptedFtpServer() override;

    // Listens on 127.0.0.1 with a port chosen by the system.
    bool start();
    quint16 port() const;

    // Script. The greeting is written to every new control connection.
    void setGreeting(const QByteArray& bytes);
    void setGreeting(const ScriptedReply& greeting);
    void setReply(const QString& verb, const ScriptedReply& reply);
    void queueReply(const QString& verb, const ScriptedReply& reply);
    void setActiveConnect(ActiveConnect when);
    void setFile(const QString& name, const QByteArray& content);
    void setFinalReply(const QByteArray& bytes);
    // Ends every data connection after this many content bytes (RETR: sent,
    // STOR: received); -1 transfers everything.
    void setDataCut(qint64 bytes, DataCut how);
    // Counts STOR content without keeping it (for uploads of gigabytes).
    void setKeepStoredContent(bool keep) { FKeepStored = keep; }

    // What happened.
    const QStringList& commands() const { return FCommands; }
    void clearCommands() { FCommands.clear(); }
    QByteArray receivedFile(const QString& name) const { return FReceived.value(name); }
    bool hasReceived(const QString& name) const { return FReceivedSize.contains(name); }
    qint64 receivedSize(const QString& name) const { return FReceivedSize.value(name, -1); }
    int controlConnections() const { return FControlCount; }
    int dataConnections() const { return FDataCount; }

    // Drops the current control connection now, without pumping events.
    void dropControlConnection(bool reset);

    static ScriptedReply defaultReply(const QString& verb);

signals:
    void commandReceived(const QString& line);

private:
    enum class DataPhase { None, Retr, Stor };

    void acceptControl();
    void readCommands();
    void handleCommand(const QString& line);
    void handlePassive(const QString& verb);
    void handlePort(const QString& argument);
    void handleTransfer(const QString& verb, const QString& name);
    bool isScripted(const QString& verb) const;
    ScriptedReply replyFor(const QString& verb);
    void sendReply(const ScriptedReply& reply);
    void writePending();
    static ScriptedReply fillIn(ScriptedReply reply, const QByteArray& key, const QByteArray& value);
    static bool isPreliminary(const ScriptedReply& reply);
    static bool isPositive(const ScriptedReply& reply);

    void openPassiveListener();
    void connectActive();
    void adoptDataSocket(QTcpSocket* socket);
    void beginDataPhase(DataPhase phase, const QString& name);
    void runDataPhaseWhenReady();
    void sendRetrContent();
    void collectStorContent();
    void keepStorContent(const QByteArray& bytes);
    void finishDataPhase();
    void dropDataSocket(bool reset);
    static void closeSocket(QTcpSocket* socket, bool reset);

    // Control output in order: a reply still pausing holds back later ones,
    // as on a real server's single connection.
    struct OutputStep {
        QPointer<QTcpSocket> socket;
        QByteArray bytes;
        int pauseMs = 0;
        bool close = false;
        bool reset = false;
    };

    QTcpServer* FListener = nullptr;
    QPointer<QTcpSocket> FControl;
    QByteArray FControlInput;
    int FControlCount = 0;

    ScriptedReply FGreeting = ScriptedReply::text("220 Scripted server ready.\r\n");
    QHash<QString, ScriptedReply> FReplies;
    QHash<QString, QList<ScriptedReply>> FQueued;
    QStringList FCommands;
    QList<OutputStep> FOutput;
    bool FPausing = false;

    QTcpServer* FPassiveListener = nullptr;
    QPointer<QTcpSocket> FData;
    QString FActiveHost;
    quint16 FActivePort = 0;
    ActiveConnect FActiveConnect = ActiveConnect::OnPort;
    int FDataCount = 0;

    DataPhase FPhase = DataPhase::None;
    bool FPhaseRunning = false;
    QString FPhaseName;
    QByteArray FPhaseBuffer;
    qint64 FPhaseCount = 0;
    QHash<QString, QByteArray> FFiles;
    QHash<QString, QByteArray> FReceived;
    QHash<QString, qint64> FReceivedSize;
    bool FKeepStored = true;
    QByteArray FFinalReply = "226 Transfer complete.\r\n";
    qint64 FDataCut = -1;
    DataCut FDataCutMode = DataCut::Close;
};
