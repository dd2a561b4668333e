/*
 * Turns SIGINT and SIGTERM into bytes on a self-pipe: the handler only writes, and the notifier on
 * the read end drains the pipe on the event loop, then fires OnSignal. The pipe and former
 * handlers live in file-level statics, so one instance at a time.
 */
#include "cli/StopSignals.h"

#include "platform/Exception.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int SignalPipe[2] = {-1, -1};
struct sigaction FormerInt, FormerTerm;

void OnStopSignal(int)
{
    // write may change errno while the interrupted code may be reading it, so it is restored.
    const int saved = errno;
    const char byte = 1;
    // A full pipe already holds a request: nothing is lost.
    [[maybe_unused]] const ssize_t written = ::write(SignalPipe[1], &byte, 1);
    errno = saved;
}

} // namespace

TStopSignals::TStopSignals(QObject* owner) : QObject(owner)
{
    // Non-blocking ends keep the handler from ever blocking on a full pipe and let Take's read
    // loop stop once the pipe is empty.
    if (::pipe2(SignalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        throw Exception(QStringLiteral("Cannot watch for signals: %1").arg(QString::fromLocal8Bit(strerror(errno))));
    struct sigaction action = {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, &FormerInt);
    sigaction(SIGTERM, &action, &FormerTerm);
    FNotifier = new QSocketNotifier(SignalPipe[0], QSocketNotifier::Read, this);
    connect(FNotifier, &QSocketNotifier::activated, this, [this] {
        if (Take() && OnSignal)
            OnSignal();
    });
}

TStopSignals::~TStopSignals()
{
    sigaction(SIGINT, &FormerInt, nullptr);
    sigaction(SIGTERM, &FormerTerm, nullptr);
    delete FNotifier;
    ::close(SignalPipe[0]);
    ::close(SignalPipe[1]);
    SignalPipe[0] = SignalPipe[1] = -1;
}

int TStopSignals::ReadFd() const
{
    return SignalPipe[0];
}

bool TStopSignals::Take()
{
    char bytes[16];
    bool any = false;
    while (::read(SignalPipe[0], bytes, sizeof bytes) > 0)
        any = true;
    FReceived = FReceived || any;
    return any;
}
