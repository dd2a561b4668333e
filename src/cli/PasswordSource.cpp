#include "cli/PasswordSource.h"

#include "cli/CliOptions.h"

#include <QFile>

#include <cerrno>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

QString FirstLineOf(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EUsageError(QStringLiteral("Cannot read the password file %1: %2").arg(fileName, file.errorString()));
    QByteArray line = file.readLine();
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    return QString::fromUtf8(line);
}

// Echo off while it lives.
class TNoEcho {
public:
    explicit TNoEcho(int fd) : FFd(fd), FOn(tcgetattr(fd, &FFormer) == 0)
    {
        if (!FOn)
            return;
        termios quiet = FFormer;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(fd, TCSAFLUSH, &quiet);
    }
    ~TNoEcho()
    {
        if (FOn)
            tcsetattr(FFd, TCSAFLUSH, &FFormer);
    }
    TNoEcho(const TNoEcho&) = delete;
    TNoEcho& operator=(const TNoEcho&) = delete;

private:
    int FFd;
    termios FFormer{};
    bool FOn;
};

// One byte of the terminal, or -1 at its end; a stop signal interrupts.
int ReadByte(int fd, int stopFd)
{
    pollfd watch[2] = {{fd, POLLIN, 0}, {stopFd, POLLIN, 0}};
    for (;;) {
        if (::poll(watch, 2, -1) < 0 && errno != EINTR)
            return -1;
        if (watch[1].revents & POLLIN)
            throw EPromptInterrupted(QStringLiteral("Interrupted"));
        if (watch[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            char byte = 0;
            const ssize_t got = ::read(fd, &byte, 1);
            if (got < 0 && errno == EINTR)
                continue;
            return got == 1 ? static_cast<unsigned char>(byte) : -1;
        }
    }
}

QString Prompt(int stopFd)
{
    const char question[] = "Password: ";
    [[maybe_unused]] ssize_t written = ::write(STDERR_FILENO, question, sizeof question - 1);
    QByteArray typed;
    {
        const TNoEcho quiet(STDIN_FILENO);
        for (int byte = ReadByte(STDIN_FILENO, stopFd); byte >= 0 && byte != '\n';
             byte = ReadByte(STDIN_FILENO, stopFd))
            typed += char(byte);
    }
    written = ::write(STDERR_FILENO, "\n", 1);
    return QString::fromUtf8(typed);
}

} // namespace

QString ObtainPassword(const QString& passwordFile, int stopFd)
{
    if (!passwordFile.isEmpty())
        return FirstLineOf(passwordFile);
    if (qEnvironmentVariableIsSet(PasswordVariable))
        return qEnvironmentVariable(PasswordVariable);
    if (::isatty(STDIN_FILENO))
        return Prompt(stopFd);
    throw EUsageError(QStringLiteral("No password: name a file with --password-file, set %1, "
                                     "or run from a terminal to be asked")
                          .arg(QLatin1String(PasswordVariable)));
}
