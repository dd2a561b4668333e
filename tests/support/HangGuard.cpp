#include "support/HangGuard.h"

#include "ftp/SockComp.h"

HangGuard::HangGuard(TSocketComponent& client, QObject* parent)
    : QObject(parent)
    , FClient(client)
{
    FTimer.setSingleShot(true);
    connect(&FTimer, &QTimer::timeout, this, &HangGuard::fire);
}

namespace {

// An instrumented build moves data several times slower: the guard is for
// hangs, not for speed.
#ifdef VELLOMAT_SANITIZED
constexpr int SlowBuildFactor = 4;
#else
constexpr int SlowBuildFactor = 1;
#endif

} // namespace

void HangGuard::arm(int milliseconds)
{
    FFired = false;
    FTimer.start(milliseconds * SlowBuildFactor);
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
