#include "support/ClientSession.h"

// guard is built on client, which the header declares first, so client already exists here.
RecordedClient::RecordedClient()
    : guard(client)
{
}

void RecordedClient::target(quint16 port, const QString& user, const QString& password)
{
    client.Host = QStringLiteral("127.0.0.1");
    client.Port = port;
    client.UserID = user;
    client.Password = password;
    events.attach(client);
    guard.arm(GuardMs);
}

QString RecordedClient::login()
{
    const QString error = messageOf([this] { client.Connect(); });
    // The log is cleared after Connect, even when Connect threw, so the login's own events are
    // dropped.
    events.clear();
    return error;
}

bool ScriptedSession::start()
{
    if (!server.start())
        return false;
    // This runs only once the server is up, since it needs the server's port.
    target(server.port(), QStringLiteral("tester"), QStringLiteral("secret"));
    events.watch(server);
    return true;
}

QString ScriptedSession::login()
{
    const QString error = RecordedClient::login();
    server.clearCommands();
    return error;
}

QString messageOf(const std::function<void()>& operation, QString* typeName)
{
    QString kind;
    QString message;
    // The first matching handler wins, so the order decides the kind reported. Anything else that
    // is thrown passes through to the caller.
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
