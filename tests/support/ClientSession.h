#pragma once

// Engine test fixtures: a TFtpClient with every event recorded and a hang
// guard armed, either on its own (RecordedClient, pointed at any server) or
// with a ScriptedFtpServer (ScriptedSession). The usual start:
//
//     ScriptedSession s;
//     QVERIFY(s.start());
//     QCOMPARE(s.login(), QString());   // empty: logged in
//
// login() clears the log (and a scripted server's command record), so a test
// sees only what its own operations did.

#include "support/EventRecorder.h"
#include "support/HangGuard.h"
#include "support/ScriptedFtpServer.h"

#include "ftp/FtpClient.h"

#include <functional>

class RecordedClient {
public:
    static constexpr int GuardMs = 15000;

    RecordedClient();
    virtual ~RecordedClient() = default;

    // Points the client at host:port with the given login, attaches the
    // recorder and arms the guard.
    void target(quint16 port, const QString& user, const QString& password);
    // Connect; returns the message of the exception it raised, empty if none.
    virtual QString login();

    TFtpClient client;
    EventRecorder events;
    HangGuard guard;
};

class ScriptedSession : public RecordedClient {
public:
    // Starts the server and targets it as user "tester", password "secret".
    bool start();
    QString login() override;

    ScriptedFtpServer server;
};

// Runs an engine operation; returns the message of the exception it raised
// ("" when it returned normally). typeName, when given, receives the kind:
// "" (none), "FTPException", "EAbortError", "ESockError", "Exception" or
// "std::exception".
QString messageOf(const std::function<void()>& operation, QString* typeName = nullptr);
