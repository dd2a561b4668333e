// SFTP benchmark: whole processes of the built program (`vellomat --run
// SCRIPT --protocol sftp`) against OpenSSH's `sftp -b BATCH` and curl's
// sftp://, all against one sshd started here on a free loopback port (the
// tests' fixture: its SFTP-only user, logged in by key, the host key known
// to every client):
//   - one large file down, then up (vellomat, sftp, curl),
//   - 1,000 files of 4 KiB up and then down in one session (vellomat, sftp).
//
//   bench_sftp [--runs N] [--size MiB] [--count N]
//
// Every figure is the median of N runs (default 5): wall time and the CPU
// time of the client process and the children it waited for (rusage from
// wait4: sftp's ssh counts). Clients take turns within each run, starting
// with a different one each run. A run that exits with a status other than
// 0, or leaves the wrong files, marks its row FAILED. Each row's ratio is
// vellomat's figure over the best peer's: for MB/s above 1 is faster, for
// seconds and CPU below 1 is better. sshd needs root.

#include "BenchServers.h"
#include "TimedProcess.h"

#include "script/FTPclass.h"
#include "support/SshdServer.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QTemporaryDir>

#include <cstdlib>
#include <optional>

#ifndef VELLOMAT_EXECUTABLE
#error "VELLOMAT_EXECUTABLE must name the built program"
#endif

namespace {

using namespace bench;

constexpr qint64 kSmallSize = 4096;
const QString kBigName = QStringLiteral("big.bin");
const QString kUploadName = QStringLiteral("upload.bin");

enum class Workload { Download, Upload, SmallFiles };

struct Setup {
    const SshdServer* sshd = nullptr;
    QString folder;       // the clients' working folder, with up/ and down/
    QString knownHosts;
    QString password;     // a file; the key logs in first
    qint64 size = 0;      // of the large file
    int count = 0;        // of the small files
};

QString SmallName(int index)
{
    return QStringLiteral("f%1").arg(index, 5, 10, QLatin1Char('0'));
}

// The steps as vellomat's script lines and as sftp's batch lines.
QStringList Steps(Workload workload, const Setup& setup, bool vellomat)
{
    const QString put = vellomat ? QStringLiteral("PUT up/%1 %2") : QStringLiteral("put up/%1 %2");
    const QString get = vellomat ? QStringLiteral("GET %2 down/%1") : QStringLiteral("get %2 down/%1");
    QStringList lines;
    switch (workload) {
    case Workload::Download:
        lines << get.arg(kBigName, kBigName);
        break;
    case Workload::Upload:
        lines << put.arg(kBigName, kUploadName);
        break;
    case Workload::SmallFiles:
        for (int i = 0; i < setup.count; ++i)
            lines << put.arg(SmallName(i), SmallName(i));
        for (int i = 0; i < setup.count; ++i)
            lines << get.arg(SmallName(i), SmallName(i));
        break;
    }
    return lines;
}

// Every command's ignore-error mark is clear: any failure ends the run with
// a status other than 0.
QStringList VellomatCommand(Workload workload, const Setup& setup)
{
    const QString script = setup.folder + "/steps.ftp";
    TFTPset document;
    const QStringList steps = Steps(workload, setup, true);
    for (qsizetype i = 0; i < steps.size(); ++i)
        document.SetCommand(static_cast<int>(i), steps.at(i), false);
    document.SetFileName(script);
    if (!document.SaveToFile())
        qFatal("cannot save %s", qPrintable(script));
    return {QStringLiteral(VELLOMAT_EXECUTABLE), "--run", script, "--protocol", "sftp", "--host",
            QStringLiteral("127.0.0.1:%1").arg(setup.sshd->port()), "--user", setup.sshd->user(), "--identity",
            setup.sshd->clientKey(), "--password-file", setup.password};
}

QStringList SftpCommand(Workload workload, const Setup& setup)
{
    const QString batch = setup.folder + "/steps.sftp";
    WriteText(batch, Steps(workload, setup, false));
    return {"sftp", "-q", "-b", batch, "-P", QString::number(setup.sshd->port()), "-i", setup.sshd->clientKey(),
            "-o", "IdentitiesOnly=yes", "-o", "BatchMode=yes", "-o", "StrictHostKeyChecking=yes", "-o",
            "UserKnownHostsFile=" + setup.knownHosts, setup.sshd->user() + "@127.0.0.1"};
}

// curl checks the host key by its SHA-256 (base64, as ssh-keygen prints it).
QStringList CurlCommand(Workload workload, const Setup& setup)
{
    const QString base =
        QStringLiteral("sftp://127.0.0.1:%1%2/").arg(setup.sshd->port()).arg(setup.sshd->home());
    QStringList command{"curl", "-sS", "-u", setup.sshd->user() + ":", "--key", setup.sshd->clientKey(),
                        "--pubkey", setup.sshd->clientKey() + ".pub", "--hostpubsha256",
                        setup.sshd->hostKeyFingerprint().section(':', 1)};
    if (workload == Workload::Download)
        command << "-o" << "down/" + kBigName << base + kBigName;
    else
        command << "-T" << "up/" + kBigName << base + kUploadName;
    return command;
}

QStringList ClientCommand(const QString& client, Workload workload, const Setup& setup)
{
    if (client == "vellomat")
        return VellomatCommand(workload, setup);
    if (client == "sftp")
        return SftpCommand(workload, setup);
    return CurlCommand(workload, setup);
}

// ---------------------------------------------------------------------------
// Before and after each run

void RemoveEntries(const QString& folder, const QString& pattern)
{
    QDirIterator entries(folder, {pattern}, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    while (entries.hasNext())
        QFile::remove(entries.next());
}

void ClearRun(const Setup& setup)
{
    RemoveEntries(setup.sshd->home(), QStringLiteral("f*"));
    QFile::remove(setup.sshd->homePath(kUploadName));
    RemoveEntries(setup.folder + "/down", QStringLiteral("*"));
}

bool HasSize(const QString& path, qint64 size)
{
    return QFileInfo(path).isFile() && QFileInfo(path).size() == size;
}

// Every file arrived whole, where the steps put it.
bool LeftWhatItShould(Workload workload, const Setup& setup)
{
    switch (workload) {
    case Workload::Download:
        return HasSize(setup.folder + "/down/" + kBigName, setup.size);
    case Workload::Upload:
        return HasSize(setup.sshd->homePath(kUploadName), setup.size);
    case Workload::SmallFiles:
        for (int i = 0; i < setup.count; ++i) {
            if (!HasSize(setup.sshd->homePath(SmallName(i)), kSmallSize)
                || !HasSize(setup.folder + "/down/" + SmallName(i), kSmallSize))
                return false;
        }
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Rows

void MeasureOnce(Workload workload, const Setup& setup, const QStringList& command, Row& row)
{
    ClearRun(setup);
    ::sync();    // the previous run's dirty pages are not this run's cost
    const QString errorLog = setup.folder + "/../" + row.client + ".err";
    const int deadlineMs = workload == Workload::SmallFiles ? 120000 + 20 * setup.count : 900000;
    const std::optional<ProcessSample> sample = RunTimed(command, setup.folder, errorLog, deadlineMs);
    const bool right = sample && LeftWhatItShould(workload, setup);
    Record(row, sample, right ? QString() : QStringLiteral("wrong files left behind"), errorLog);
}

std::vector<Row> MeasureClients(Workload workload, const Setup& setup, const QStringList& clients, int runs)
{
    std::vector<Row> rows;
    std::vector<QStringList> commands;
    for (const QString& client : clients) {
        rows.push_back(Row{client, {}, {}, false, {}});
        commands.push_back(ClientCommand(client, workload, setup));
    }
    for (int run = 0; run < runs; ++run) {
        for (qsizetype turn = 0; turn < clients.size(); ++turn) {
            const qsizetype i = (turn + run) % clients.size();
            if (!rows[i].failed)
                MeasureOnce(workload, setup, commands[i], rows[i]);
        }
    }
    ClearRun(setup);
    return rows;
}

QString WorkloadName(Workload workload, const Setup& setup)
{
    switch (workload) {
    case Workload::Download:
        return QStringLiteral("down %1 MiB").arg(setup.size >> 20);
    case Workload::Upload:
        return QStringLiteral("up %1 MiB").arg(setup.size >> 20);
    case Workload::SmallFiles:
        return QStringLiteral("%1 x 4 KiB up+down").arg(setup.count);
    }
    return {};
}

// MB/s for the large file (1 MB = 10^6 bytes, whole process: login,
// transfer, goodbye), seconds for the small files.
double Figure(Workload workload, const Setup& setup, const Row& row)
{
    const double wall = Median(row.walls);
    return workload == Workload::SmallFiles ? wall : setup.size / wall / 1e6;
}

void PrintRows(Workload workload, const Setup& setup, const std::vector<Row>& rows)
{
    const bool rate = workload != Workload::SmallFiles;
    std::optional<double> bestFigure, bestCpu;
    for (const Row& row : rows) {
        if (row.client == "vellomat" || row.failed)
            continue;
        const double figure = Figure(workload, setup, row);
        const double cpu = Median(row.cpus);
        if (!bestFigure || (rate ? figure > *bestFigure : figure < *bestFigure))
            bestFigure = figure;
        if (!bestCpu || cpu < *bestCpu)
            bestCpu = cpu;
    }
    for (const Row& row : rows) {
        std::printf("%-22s %-9s ", qPrintable(WorkloadName(workload, setup)), qPrintable(row.client));
        if (row.failed) {
            std::printf("FAILED: %s\n", qPrintable(row.why));
            continue;
        }
        const double figure = Figure(workload, setup, row);
        const double cpu = Median(row.cpus);
        std::printf(rate ? "%9.0f MB/s %8.2f" : "%9.3f s    %8.2f", figure, cpu);
        if (row.client == "vellomat" && bestFigure && *bestFigure > 0 && *bestCpu > 0)
            std::printf(" %9.2f %9.2f", figure / *bestFigure, cpu / *bestCpu);
        std::printf("\n");
    }
    std::fflush(stdout);
}

void WriteUploadFiles(const QString& folder, qint64 bigSize, int count)
{
    QDir().mkpath(folder);
    WriteRandomFile(folder + "/" + kBigName, bigSize);
    QByteArray data(kSmallSize, Qt::Uninitialized);
    for (int i = 0; i < count; ++i) {
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(data.data()), kSmallSize / 4);
        QFile file(folder + "/" + SmallName(i));
        if (!file.open(QIODevice::WriteOnly) || file.write(data) != kSmallSize)
            qFatal("cannot write %s", qPrintable(file.fileName()));
    }
}

}  // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    auto option = [&](const QString& name, const QString& fallback) {
        return BenchOption(args, name, fallback);
    };
    const int runs = std::max(1, option("--runs", "5").toInt());
    const qint64 size = std::max<qint64>(1, option("--size", "1024").toLongLong()) << 20;
    const int count = std::max(1, option("--count", "1000").toInt());

    QString why;
    if (!SshdServer::available(&why)) {
        std::printf("no sshd: %s\n", qPrintable(why));
        return 1;
    }
    SshdServer sshd;
    if (!sshd.start()) {
        std::printf("sshd did not start: %s\n", qPrintable(sshd.errorString()));
        return 1;
    }

    QTemporaryDir work(QDir::currentPath() + "/bench-sftp-XXXXXX");
    // Every client's home: known_hosts and nothing else, no agent, and the
    // program's settings out of the user's.
    const QString home = work.path() + "/home";
    QDir().mkpath(home + "/.ssh");
    const QString knownHosts = home + "/.ssh/known_hosts";
    WriteText(knownHosts, {sshd.knownHostsLine()});
    qputenv("HOME", home.toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (work.path() + "/xdg").toLocal8Bit());
    qunsetenv("SSH_AUTH_SOCK");
    const QString password = work.path() + "/password";
    WriteText(password, {sshd.password()});
    // The program refuses a password file that others can read.
    QFile::setPermissions(password, QFile::ReadOwner | QFile::WriteOwner);

    const QString folder = work.path() + "/client";
    QDir().mkpath(folder + "/down");
    WriteUploadFiles(folder + "/up", size, count);
    // Downloads come from the server's own copy.
    if (!QFile::copy(folder + "/up/" + kBigName, sshd.homePath(kBigName)) || !sshd.handOver())
        qFatal("cannot give the server its copy of the large file");
    const Setup setup{&sshd, folder, knownHosts, password, size, count};

    std::printf("whole processes against OpenSSH's sshd on 127.0.0.1, key login; median of %d runs\n", runs);
    std::printf("ratios: vellomat over the best peer (MB/s: above 1 is faster; s and CPU: below 1 is better)\n");
    std::printf("%-22s %-9s %14s %8s %9s %9s\n", "steps", "client", "figure", "CPU s", "ratio", "CPU ratio");
    for (Workload workload : {Workload::Download, Workload::Upload}) {
        PrintRows(workload, setup, MeasureClients(workload, setup, {"vellomat", "sftp", "curl"}, runs));
    }
    PrintRows(Workload::SmallFiles, setup, MeasureClients(Workload::SmallFiles, setup, {"vellomat", "sftp"}, runs));
    return 0;
}
