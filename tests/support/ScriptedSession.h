#pragma once

// ScriptedSession: a TFtpClient pointed at a ScriptedFtpServer, with every
// event recorded (server commands included) and a hang guard armed. The
// usual start of a scripted engine test:
//
//     ScriptedSession s;
//     QVERIFY(s.start());
//     QCOMPARE(s.login(), QString());   // empty: logged in
//
// login() clears the log and the server's command record, so a test sees
// only what its own operation did.

#include "support/EventRecorder.h"
#include "support/HangGuard.h"
#include "support/ScriptedFtpServer.h"

#include "ftp/FtpClient.h"

#include <functional>

class ScriptedSession {
public:
    static constexpr int GuardMs = 15000;

    ScriptedSession();

    // Starts the server and points the client at it (user "tester",
    // password "secret"), attaches the recorder and arms the guard.
    bool start();
    // Connect; returns the message of the exception it raised, empty if none.
    QString login();

    ScriptedFtpServer server;
    TFtpClient client;
    EventRecorder events;
    HangGuard guard;
};

// Runs an engine operation; returns the message of the exception it raised
// ("" when it returned normally). typeName, when given, receives the kind:
// "FTPException", "EAbortError", "ESockError", "Exception" or "std::exception".
QString messageOf(const std::function<void()>& operation, QString* typeName = nullptr);
