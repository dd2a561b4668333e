#include "support/HangGuard.h"

#include "ftp/SockComp.h"

HangGuard::HangGuard(TSocketComponent& client, QObject* parent)
    : QObject(parent)
    , FClient(client)
{
    FTimer.setSingleShot(true);
    connect(&FTimer, &QTimer::timeout, this, &HangGuard::fire);
}

void HangGuard::arm(int milliseconds)
{
    FFired = false;
    FTimer.start(milliseconds);
}

void HangGuard::disarm()
{
    FTimer.stop();
}

void HangGuard::fire()
{
    FFired = true;
    FClient.Abort();   // the data connection, for a client
    FClient.Cancel();  // the control connection
    FTimer.start(1000);
}
