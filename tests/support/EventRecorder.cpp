/*
 * Records a TFtpClient's events and a ScriptedFtpServer's received commands in one shared log,
 * each through a handler that appends a fixed or formatted entry. When both attach and watch are
 * called, commands and events interleave in firing order. sequence and events derive filtered
 * views of log, and clear empties every list while keeping the subscriptions and handleFailures.
 */
#include "support/EventRecorder.h"

#include "support/ScriptedFtpServer.h"

void EventRecorder::attach(TFtpClient& client)
{
    client.OnConnect.Subscribe(this, [this](QObject*) { add("OnConnect"); });
    client.OnDisconnect.Subscribe(this, [this](QObject*) { add("OnDisconnect"); });
    client.OnConnectionFailed.Subscribe(this, [this](QObject*) { add("OnConnectionFailed"); });
    client.OnConnectionRequired.Subscribe(this, [this](bool&) { add("OnConnectionRequired"); });
    client.OnAuthenticationNeeded.Subscribe(this, [this](bool&) { add("OnAuthenticationNeeded"); });
    client.OnHostResolved.Subscribe(this, [this](QObject*) { add("OnHostResolved"); });
    client.OnInvalidHost.Subscribe(this, [this](bool&) { add("OnInvalidHost"); });
    client.OnTransactionStart.Subscribe(this, [this](QObject*) { add("OnTransactionStart"); });
    client.OnTransactionStop.Subscribe(this, [this](QObject*) { add("OnTransactionStop"); });
    // Each packet event also appends the byte total and the progress, so these two lists stay in
    // step with the packet entries of log.
    client.OnPacketSent.Subscribe(this, [this, &client](QObject*) {
        add("OnPacketSent");
        totalAtPacket.append(client.BytesTotal());
        progressAtPacket.append(client.BytesSent());
    });
    client.OnPacketRecvd.Subscribe(this, [this, &client](QObject*) {
        add("OnPacketRecvd");
        totalAtPacket.append(client.BytesTotal());
        progressAtPacket.append(client.BytesRecvd());
    });
    client.OnError.Subscribe(this, [this](QObject*, quint16 number, const QString& text) {
        add(QStringLiteral("OnError(%1)").arg(number));
        errorTexts.append(text);
    });
    client.OnStatus.Subscribe(this, [this](QObject*, const QString& text) { statuses.append(text); });
    client.OnSuccess.Subscribe(this, [this](TCmdType type) { add("OnSuccess(" + typeName(type) + ")"); });
    client.OnUnSupportedFunction.Subscribe(this, [this](TCmdType type) {
        add("OnUnSupportedFunction(" + typeName(type) + ")");
    });
    client.OnFailure.Subscribe(this, [this](bool& handled, TCmdType type) {
        add("OnFailure(" + typeName(type) + ")");
        // The recorder decides whether a failure counts as handled, so a test sets handleFailures
        // before it runs the command.
        handled = handleFailures;
    });
}

void EventRecorder::watch(ScriptedFtpServer& server)
{
    connect(&server, &ScriptedFtpServer::commandReceived, this,
            [this](const QString& line) { add("> " + line); });
}

void EventRecorder::clear()
{
    log.clear();
    errorTexts.clear();
    statuses.clear();
    totalAtPacket.clear();
    progressAtPacket.clear();
}

QStringList EventRecorder::sequence() const
{
    QStringList result;
    for (const QString& entry : log) {
        const bool packet = entry == "OnPacketSent" || entry == "OnPacketRecvd";
        // Only consecutive identical packet entries merge: Sent, Sent, Recvd, Sent becomes Sent,
        // Recvd, Sent, and a command or other event between two sends keeps both.
        if (!packet || result.isEmpty() || result.last() != entry)
            result.append(entry);
    }
    return result;
}

QStringList EventRecorder::events() const
{
    QStringList result;
    for (const QString& entry : log)
        if (!entry.startsWith("> "))
            result.append(entry);
    return result;
}

QString EventRecorder::typeName(TCmdType type)
{
    static const char* const names[] = {
        "CtChangeDir", "CtMakeDir", "CtDelete", "CtRemoveDir", "CtList", "CtRename",
        "CtUploadRestore", "CtDownloadRestore", "CtCopyAlt", "CtCopy", "CtUploadAppend",
        "CtReinitialize", "CtAllocate", "CtNList", "CtDoCommand", "CtCurrentDir",
    };
    // Maps the type by its numeric value to the name at that index; a value past the table, such
    // as 16, comes out as "Ct16".
    return type < std::size(names) ? QString::fromLatin1(names[type])
                                   : QStringLiteral("Ct%1").arg(int(type));
}
