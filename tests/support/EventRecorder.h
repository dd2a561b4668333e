#pragma once

// EventRecorder: logs every event of a TFtpClient into one list, in the order
// they fire, so tests can compare whole sequences. Commands that a watched
// ScriptedFtpServer receives are logged in the same list as "> COMMAND", which
// shows where a command went out between the events.
//
// Entries: "OnConnect", "OnDisconnect", "OnConnectionFailed",
// "OnConnectionRequired", "OnAuthenticationNeeded", "OnHostResolved",
// "OnInvalidHost", "OnTransactionStart", "OnTransactionStop", "OnPacketSent",
// "OnPacketRecvd", "OnError(<number>)", "OnSuccess(<CtName>)",
// "OnFailure(<CtName>)", "OnUnSupportedFunction(<CtName>)".

#include "ftp/FtpClient.h"

#include <QList>
#include <QObject>
#include <QStringList>

class ScriptedFtpServer;

class EventRecorder : public QObject {
    Q_OBJECT
public:
    // Subscribes to every event of the client; a handler subscribed after
    // attach adds behaviour and runs after the recorder's.
    void attach(TFtpClient& client);
    void watch(ScriptedFtpServer& server);
    void clear();

    // The value OnFailure leaves in Handled.
    bool handleFailures = false;

    QStringList log;
    QStringList errorTexts;     // texts of OnError, in order
    QStringList statuses;       // texts of OnStatus, in order
    QList<qint64> totalAtPacket;    // client's BytesTotal at each packet event
    QList<qint64> progressAtPacket; // BytesSent or BytesRecvd at each packet event

    // The log with each run of packet events written once.
    QStringList sequence() const;
    // The log without server commands.
    QStringList events() const;
    int count(const QString& entry) const { return int(log.count(entry)); }

    static QString typeName(TCmdType type);

private:
    void add(const QString& entry) { log.append(entry); }
};
