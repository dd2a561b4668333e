/*
 * Finds the password for a connection in a fixed order: a named file's first line, the environment
 * variable, the netrc callback, then a prompt on the terminal; without any of these it raises a
 * usage error. Both the file reader and the prompt poll the stop descriptor beside their input, so
 * a stop signal ends a wait on a FIFO or a typist with EPromptInterrupted. RefuseSharedSecretFile
 * is also used by the netrc reader.
 */
#include "cli/PasswordSource.h"

#include "cli/CliOptions.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Whatever the file is, reading it must not shut out a stop signal: a FIFO
// (or a device) may make its reader wait for ever.
class TPasswordFile {
public:
    TPasswordFile(const QString& fileName, int stopFd) : FName(fileName), FStopFd(stopFd)
    {
        // O_NONBLOCK keeps the open of a FIFO without a writer from blocking; the reads wait in
        // poll instead.
        FFd = ::open(QFile::encodeName(fileName).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (FFd < 0)
            Refuse(SystemReason());
        struct stat info {};
        if (::fstat(FFd, &info) == 0 && S_ISDIR(info.st_mode))
            Refuse(QStringLiteral("it is a folder"));
        RefuseSharedSecretFile(fileName, FFd);
    }
    ~TPasswordFile()
    {
        if (FFd >= 0)
            ::close(FFd);
    }
    TPasswordFile(const TPasswordFile&) = delete;
    TPasswordFile& operator=(const TPasswordFile&) = delete;

    // Up to the first line end or the end of the file.
    QString FirstLine()
    {
        QByteArray line;
        // Byte by byte, so nothing past the first line is taken; more than 4096 bytes before the
        // line end is refused. "secret\r\n" yields "secret", as trailing CRs are dropped.
        for (char byte = 0; ReadByte(byte) && byte != '\n';) {
            if (line.size() == MaxPasswordBytes)
                Refuse(QStringLiteral("its first line is longer than %1 bytes").arg(MaxPasswordBytes));
            line += byte;
        }
        while (line.endsWith('\r'))
            line.chop(1);
        return QString::fromUtf8(line);
    }

private:
    static constexpr qsizetype MaxPasswordBytes = 4096;

    // False at the end of the file.
    bool ReadByte(char& byte)
    {
        pollfd watch[2] = {{FFd, POLLIN, 0}, {FStopFd, POLLIN, 0}};
        for (;;) {
            // With no stop descriptor only the file is polled; the stop signal is checked first,
            // so it wins when both are ready.
            if (::poll(watch, FStopFd >= 0 ? 2 : 1, -1) < 0 && errno != EINTR)
                Refuse(SystemReason());
            if (FStopFd >= 0 && (watch[1].revents & POLLIN))
                throw EPromptInterrupted(QStringLiteral("Interrupted"));
            if (!(watch[0].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const ssize_t got = ::read(FFd, &byte, 1);
            if (got == 1)
                return true;
            if (got == 0)
                return false;
            // EAGAIN from the non-blocking descriptor goes back to waiting in poll.
            if (errno != EINTR && errno != EAGAIN)
                Refuse(SystemReason());
        }
    }

    static QString SystemReason() { return QString::fromLocal8Bit(std::strerror(errno)); }
    [[noreturn]] void Refuse(const QString& why) const
    {
        throw EUsageError(QStringLiteral("Cannot read the password file %1: %2").arg(FName, why));
    }

    QString FName;
    int FStopFd;
    int FFd = -1;
};
// Echo off while it lives.
class TNoEcho {
public:
    explicit TNoEcho(int fd) : FFd(fd), FOn(tcgetattr(fd, &FFormer) == 0)
    {
        if (!FOn)
            return;
        termios quiet = FFormer;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        // TCSAFLUSH also discards input typed before the prompt; when the descriptor is not a
        // terminal, tcgetattr fails and nothing is changed or restored.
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
        // poll ignores a negative stopFd, so the terminal alone is watched then.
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

std::optional<QString> AnonymousPassword(const QString& user)
{
    if (user.compare(QLatin1String("anonymous"), Qt::CaseInsensitive) == 0
        || user.compare(QLatin1String("ftp"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("anonymous@");
    return std::nullopt;
}

void RefuseSharedSecretFile(const QString& fileName, int fd)
{
    struct stat info {};
    // 077 takes the group and other bits: mode 0640 is refused, 0600 passes; anything but a
    // regular file, or a failed fstat, is not refused.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 077) != 0)
        throw EUsageError(QStringLiteral("%1 is readable by others; chmod 600 it").arg(fileName));
}

QString ObtainPassword(const QString& passwordFile, int stopFd, const std::function<std::optional<QString>()>& netrc)
{
    if (!passwordFile.isEmpty())
        return TPasswordFile(passwordFile, stopFd).FirstLine();
    // A set but empty variable still counts and gives an empty password.
    if (qEnvironmentVariableIsSet(PasswordVariable))
        return qEnvironmentVariable(PasswordVariable);
    if (netrc)
        if (const std::optional<QString> password = netrc())
            return *password;
    // The prompt is used only from a terminal, so a run with piped input fails with the hint
    // instead of waiting.
    if (::isatty(STDIN_FILENO))
        return Prompt(stopFd);
    throw EUsageError(QStringLiteral("No password: name a file with --password-file, set %1, "
                                     "add the host to ~/.netrc, or run from a terminal to be asked")
                          .arg(QLatin1String(PasswordVariable)));
}
