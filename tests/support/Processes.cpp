/*
 * Finds a process's descendants through the Linux /proc children lists and signals them.
 */
#include "support/Processes.h"

#include <QFile>
#include <QProcess>

#include <csignal>

QList<pid_t> DescendantsOf(pid_t process)
{
    QList<pid_t> found;
    QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(process));
    if (children.open(QIODevice::ReadOnly))
        for (const QByteArray& child : children.readAll().split(' '))
            if (!child.trimmed().isEmpty())
                found << DescendantsOf(pid_t(child.trimmed().toInt())) << pid_t(child.trimmed().toInt());
    return found;
}

bool SignalDescendants(const QProcess& server, int signal)
{
    const QList<pid_t> sessions =
        server.state() == QProcess::Running ? DescendantsOf(pid_t(server.processId())) : QList<pid_t>{};
    for (const pid_t session : sessions)
        ::kill(session, signal);
    // True when descendants existed, whatever kill returned.
    return !sessions.isEmpty();
}
