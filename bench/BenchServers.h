#pragma once

// Shared by the transfer benchmarks: the peer FTP servers they start on
// 127.0.0.1 (vsftpd, which needs root to log in a local user, and
// pyftpdlib), and small helpers for files, CPU time and medians.
//
// Nothing of vsftpd's outlives the run: its configuration lives in the run's
// work folder, and its login is made for the run with a name and password of
// its own, expires within two days in case the run is killed, and is removed
// with the server (or by the next run, once its process is gone).

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <vector>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

namespace bench {

inline QString RandomPassword()
{
    QString password;
    for (int i = 0; i < 24; ++i)
        password += QLatin1Char(char('a' + QRandomGenerator::system()->bounded(26)));
    return password;
}

// Named after the process: a benchmark started meanwhile, on a machine
// others share, neither replaces this login nor removes it when it ends.
inline const QString kLoginPrefix = QStringLiteral("ftpbench");
inline const QString kUser = kLoginPrefix + QString::number(::getpid());
inline const QString kPassword = RandomPassword();

inline bool RunQuietly(const QString& program, const QStringList& args)
{
    QProcess process;
    process.start(program, args);
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
}

struct Server {
    QString name;
    quint16 port = 0;
    QString home;
    std::unique_ptr<QProcess> process;
    bool ownsLogin = false;   // the system account kUser was made for this server
    ~Server()
    {
        if (process) {
            process->kill();
            process->waitForFinished(3000);
        }
        // -f: a session of the login may still be closing.
        if (ownsLogin)
            RunQuietly("userdel", {"-f", kUser});
    }
};

// A command's words for exec: the bytes stay in words, argv() points into
// them and ends with a null pointer.
struct TExecArguments {
    std::vector<QByteArray> words;
    std::vector<char*> pointers;

    explicit TExecArguments(const QStringList& command)
    {
        for (const QString& word : command)
            words.push_back(word.toLocal8Bit());
        for (QByteArray& word : words)
            pointers.push_back(word.data());
        pointers.push_back(nullptr);
    }
    char** argv() { return pointers.data(); }
};

inline double CpuSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec
        + usage.ru_stime.tv_usec / 1e6;
}

// The value after "--name" on the command line, else the fallback.
inline QString BenchOption(const QStringList& args, const QString& name, const QString& fallback)
{
    const qsizetype at = args.indexOf(name);
    return at >= 0 && at + 1 < args.size() ? args.at(at + 1) : fallback;
}

inline double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

inline quint16 FreePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

inline bool WaitUntilListening(quint16 port)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (socket.waitForConnected(200))
            return true;
        QThread::msleep(100);
    }
    return false;
}

inline void WriteRandomFile(const QString& path, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot create %s", qPrintable(path));
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    auto* words = reinterpret_cast<quint32*>(chunk.data());
    for (qint64 written = 0; written < size; written += chunk.size()) {
        QRandomGenerator::global()->fillRange(words, chunk.size() / 4);
        file.write(chunk.constData(), std::min<qint64>(chunk.size(), size - written));
    }
}

inline std::unique_ptr<Server> StartPyftpdlib(const QString& home)
{
    auto server = std::make_unique<Server>();
    server->name = QStringLiteral("pyftpdlib");
    server->home = home;
    server->port = FreePort();
    server->process = std::make_unique<QProcess>();
    server->process->setStandardOutputFile(QProcess::nullDevice());
    server->process->setStandardErrorFile(home + "/../pyftpdlib.log");
    server->process->start(QStringLiteral("/usr/bin/python3"),
        {"-m", "pyftpdlib", "-i", "127.0.0.1", "-p", QString::number(server->port), "-w", "-d",
            home, "-u", kUser, "-P", kPassword, "-r", "30300-30399"});
    if (!WaitUntilListening(server->port))
        return nullptr;
    return server;
}

// The logins of runs that were killed: those whose process is gone, and one
// of this name, left by an earlier process with the same number.
inline void RemoveLoginsOfEndedRuns()
{
    QFile passwd(QStringLiteral("/etc/passwd"));
    if (!passwd.open(QIODevice::ReadOnly))
        return;
    for (const QByteArray& line : passwd.readAll().split('\n')) {
        const QString user = QString::fromLocal8Bit(line.left(line.indexOf(':')));
        bool numbered = false;
        const int pid = user.startsWith(kLoginPrefix) ? user.mid(kLoginPrefix.size()).toInt(&numbered) : 0;
        if (numbered && pid > 0 && (user == kUser || (::kill(pid, 0) != 0 && errno == ESRCH)))
            RunQuietly("userdel", {"-f", user});
    }
}

// extraConfiguration: lines added to the configuration (FTPS, say).
inline std::unique_ptr<Server> StartVsftpd(const QString& folder, const QString& extraConfiguration = {})
{
    if (geteuid() != 0) {
        std::printf("vsftpd skipped: it needs root to log in a local user\n");
        return nullptr;
    }
    const QString home = folder + "/home";
    QDir().mkpath(home);
    QDir().mkpath("/var/run/vsftpd/empty");
    auto server = std::make_unique<Server>();
    RemoveLoginsOfEndedRuns();
    // PAM counts the expiry day in UTC, useradd reads the date in the local
    // zone: a local "tomorrow" can be today in UTC, and every login fails
    // with 530. Both in UTC then, and two days on, so that a run that goes
    // past midnight keeps its login.
    const QString expiry = QDateTime::currentDateTimeUtc().date().addDays(2).toString(Qt::ISODate);
    if (!RunQuietly("env", {"TZ=UTC", "useradd", "-M", "-d", home, "-s", "/bin/sh", "-e", expiry, kUser})) {
        std::printf("vsftpd skipped: the login %s cannot be made\n", qPrintable(kUser));
        return nullptr;
    }
    server->ownsLogin = true;
    QProcess chpasswd;
    chpasswd.start("chpasswd");
    chpasswd.write((kUser + ":" + kPassword + "\n").toUtf8());
    chpasswd.closeWriteChannel();
    chpasswd.waitForFinished();
    RunQuietly("chown", {kUser + ":", home});

    server->name = QStringLiteral("vsftpd");
    server->home = home;
    server->port = FreePort();
    const QString conf = folder + "/vsftpd.conf";
    QFile file(conf);
    file.open(QIODevice::WriteOnly);
    file.write(QStringLiteral(
        "listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nlisten_port=%1\n"
        "background=NO\nanonymous_enable=NO\nlocal_enable=YES\nwrite_enable=YES\n"
        "local_umask=022\npam_service_name=vsftpd\n"
        "secure_chroot_dir=/var/run/vsftpd/empty\npasv_enable=YES\n"
        "pasv_address=127.0.0.1\npasv_min_port=30100\npasv_max_port=30199\n"
        "port_enable=YES\nconnect_from_port_20=NO\nseccomp_sandbox=NO\n")
                   .arg(server->port)
                   .toUtf8()
        + extraConfiguration.toUtf8());
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);

    server->process = std::make_unique<QProcess>();
    // vsftpd writes its start-up errors to file descriptor 0.
    server->process->setStandardInputFile(QProcess::nullDevice());
    server->process->setStandardOutputFile(folder + "/vsftpd.out");
    server->process->start("vsftpd", {conf});
    if (!WaitUntilListening(server->port)) {
        std::printf("vsftpd did not start\n");
        return nullptr;
    }
    return server;
}

// A work folder below the current one that the vsftpd user can enter.
inline void OpenToOthers(const QString& folder)
{
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
            | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
}

}  // namespace bench
