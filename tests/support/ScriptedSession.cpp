/*
 * Points a client at a fresh scripted server and records what happens; messageOf turns an engine
 * call's exception into its kind and message, so tests compare strings.
 */
#include "support/ScriptedSession.h"

ScriptedSession::ScriptedSession()
    : guard(client)
{
}

bool ScriptedSession::start()
{
    // The server's port is only known once it listens, so the client is pointed at it afterwards.
    if (!server.start())
        return false;
    client.Host = QStringLiteral("127.0.0.1");
    client.Port = server.port();
    client.UserID = QStringLiteral("tester");
    client.Password = QStringLiteral("secret");
    events.attach(client);
    events.watch(server);
    guard.arm(GuardMs);
    return true;
}

QString ScriptedSession::login()
{
    const QString error = messageOf([this] { client.Connect(); });
    events.clear();
    server.clearCommands();
    return error;
}

// Handlers are tried in order, so the first type that matches names the kind; other exceptions
// propagate to the caller.
QString messageOf(const std::function<void()>& operation, QString* typeName)
{
    QString kind;
    QString message;
    try {
        operation();
    } catch (const FTPException& e) {
        kind = "FTPException";
        message = e.Message();
    } catch (const EAbortError& e) {
        kind = "EAbortError";
        message = e.Message();
    } catch (const ESockError& e) {
        kind = "ESockError";
        message = e.Message();
    } catch (const Exception& e) {
        kind = "Exception";
        message = e.Message();
    } catch (const std::exception& e) {
        kind = "std::exception";
        message = QString::fromUtf8(e.what());
    }
    if (typeName)
        *typeName = kind;
    return message;
}
