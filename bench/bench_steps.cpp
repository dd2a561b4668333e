// Many-small-steps benchmark: whole processes of the built program
// (`vellomat --run SCRIPT`) against `lftp -f FILE` running the same commands
// in one session, and curl for the transfers, against local vsftpd and
// pyftpdlib servers started here, in active and passive mode:
//   - 1,000 uploads, then 1,000 downloads, of 4 KiB files,
//   - 10,000 NOOP,
//   - 1,000 MKD/RMD pairs;
// then a scaling table of the program alone running NOOP scripts of 1k, 10k
// and 100k commands.
//
//   bench_steps [--runs N] [--only vsftpd|pyftpdlib] [--mode active|passive] [--count SCALE]
//               [--linger-limit N]
//
// Clients take turns within each run; every figure is the median of N runs
// (default 5) of wall time and of the client process's CPU time (its own
// rusage from wait4). SCALE multiplies every command count (default 1).
// Before each transfer session the connections left in TIME_WAIT by earlier
// ones drain to at most N (default 1000, 0: no wait, at most 65 s). A
// run that exits with a status other than 0, or leaves the wrong files
// behind, marks its row FAILED, so a failure never counts as fast.

#include "BenchServers.h"
#include "TimedProcess.h"

#include "script/FTPclass.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QTemporaryDir>

#include <chrono>
#include <cmath>
#include <optional>

#ifndef VELLOMAT_EXECUTABLE
#error "VELLOMAT_EXECUTABLE must name the built program"
#endif

namespace {

using namespace bench;

constexpr qint64 kFileSize = 4096;

enum class Workload { Transfers, Noop, MkdRmd };

struct Setup {
    const Server* server = nullptr;
    bool passive = false;
    Workload workload = Workload::Noop;
    int count = 0;
    QString folder;    // the clients' working folder, with up/ and down/
};

// Generous: a hung client ends its row, never the benchmark.
int DeadlineMs(int commands)
{
    return 120000 + 10 * commands;
}

// ---------------------------------------------------------------------------
// The same steps for each client

QString FileName(int index)
{
    return QStringLiteral("f%1").arg(index, 5, 10, QLatin1Char('0'));
}

QString FolderName(int index)
{
    return QStringLiteral("d%1").arg(index, 5, 10, QLatin1Char('0'));
}

// Server commands as the program's script lines; lftp's differ in words only.
struct Dialect {
    QString put, get, noop, mkd, rmd;    // %1 = local, %2 = remote
};

const Dialect kVellomat{"PUT up/%1 %2", "GET %2 down/%1", "NOOP", "MKD %1", "RMD %1"};
const Dialect kLftp{"put up/%1 -o %2", "get %2 -o down/%1", "quote NOOP", "mkdir %1", "rmdir %1"};

QStringList Steps(const Dialect& words, Workload workload, int count)
{
    QStringList lines;
    switch (workload) {
    case Workload::Transfers:
        for (int i = 0; i < count; ++i)
            lines << words.put.arg(FileName(i), FileName(i));
        for (int i = 0; i < count; ++i)
            lines << words.get.arg(FileName(i), FileName(i));
        break;
    case Workload::Noop:
        for (int i = 0; i < count; ++i)
            lines << words.noop;
        break;
    case Workload::MkdRmd:
        for (int i = 0; i < count; ++i)
            lines << words.mkd.arg(FolderName(i)) << words.rmd.arg(FolderName(i));
        break;
    }
    return lines;
}

// Every command's ignore-error mark is clear, so any failure ends the run
// with a status other than 0.
QStringList VellomatCommand(const Setup& setup)
{
    const QString script = setup.folder + "/steps.ftp";
    TFTPset document;
    document.SetCommand(0, QStringLiteral("TYPE I"), false);
    const QStringList steps = Steps(kVellomat, setup.workload, setup.count);
    for (qsizetype i = 0; i < steps.size(); ++i)
        document.SetCommand(static_cast<int>(i) + 1, steps.at(i), false);
    document.SetFileName(script);
    if (!document.SaveToFile())
        qFatal("cannot save %s", qPrintable(script));
    QStringList command{QStringLiteral(VELLOMAT_EXECUTABLE), "--run", script, "--host",
        QStringLiteral("127.0.0.1:%1").arg(setup.server->port), "--user", kUser,
        "--password-file", setup.folder + "/../password"};
    if (setup.passive)
        command << "--passive";
    return command;
}

QStringList LftpCommand(const Setup& setup)
{
    const QString script = setup.folder + "/steps.lftp";
    QStringList lines{"set cmd:fail-exit yes", "set net:max-retries 1", "set net:timeout 60",
        "set ftp:ssl-allow no", "set xfer:clobber on",
        QStringLiteral("set ftp:passive-mode %1").arg(setup.passive ? "on" : "off"),
        QStringLiteral("open -u %1,%2 ftp://127.0.0.1:%3").arg(kUser, kPassword).arg(setup.server->port)};
    lines << Steps(kLftp, setup.workload, setup.count) << "quit";
    WriteText(script, lines);
    return {"lftp", "-f", script};
}

// One curl process given every transfer in a config file: it keeps the
// control connection between URLs of the same server. "next" starts the
// downloads' options afresh, so each output pairs with its own URL.
QStringList CurlCommand(const Setup& setup)
{
    const QString config = setup.folder + "/steps.curl";
    const QString base = QStringLiteral("ftp://%1:%2@127.0.0.1:%3/").arg(kUser, kPassword).arg(setup.server->port);
    QStringList options{"silent", "show-error", "disable-epsv"};
    if (!setup.passive)
        options << "ftp-port = -";
    QStringList lines = options;
    for (int i = 0; i < setup.count; ++i)
        lines << QStringLiteral("upload-file = \"up/%1\"").arg(FileName(i))
              << QStringLiteral("url = \"%1%2\"").arg(base, FileName(i));
    lines << "next" << options;
    for (int i = 0; i < setup.count; ++i)
        lines << QStringLiteral("output = \"down/%1\"").arg(FileName(i))
              << QStringLiteral("url = \"%1%2\"").arg(base, FileName(i));
    WriteText(config, lines);
    return {"curl", "--config", config};
}

QStringList ClientCommand(const QString& client, const Setup& setup)
{
    if (client == "vellomat")
        return VellomatCommand(setup);
    if (client == "lftp")
        return LftpCommand(setup);
    return CurlCommand(setup);
}

// ---------------------------------------------------------------------------
// Before and after each run

void RemoveEntries(const QString& folder, const QString& pattern)
{
    QDirIterator entries(folder, {pattern}, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
    while (entries.hasNext()) {
        const QString path = entries.next();
        if (QFileInfo(path).isDir())
            QDir(path).removeRecursively();
        else
            QFile::remove(path);
    }
}

void ClearRun(const Setup& setup)
{
    RemoveEntries(setup.server->home, QStringLiteral("f*"));
    RemoveEntries(setup.server->home, QStringLiteral("d*"));
    RemoveEntries(setup.folder + "/down", QStringLiteral("*"));
}

// The run left what its steps promise: every file downloaded whole, every
// folder it made removed again.
bool LeftWhatItShould(const Setup& setup)
{
    if (setup.workload == Workload::MkdRmd)
        return QDir(setup.server->home).entryList({"d*"}, QDir::Dirs | QDir::NoDotAndDotDot).isEmpty();
    if (setup.workload == Workload::Noop)
        return true;
    for (int i = 0; i < setup.count; ++i) {
        if (QFileInfo(setup.folder + "/down/" + FileName(i)).size() != kFileSize)
            return false;
    }
    return true;
}

void WriteUploadFiles(const QString& folder, int count)
{
    QDir().mkpath(folder);
    QByteArray data(kFileSize, Qt::Uninitialized);
    for (int i = 0; i < count; ++i) {
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(data.data()), kFileSize / 4);
        QFile file(folder + "/" + FileName(i));
        if (!file.open(QIODevice::WriteOnly) || file.write(data) != kFileSize)
            qFatal("cannot write %s", qPrintable(file.fileName()));
    }
}

// ---------------------------------------------------------------------------
// Rows

void MeasureOnce(const Setup& setup, const QStringList& command, int commands, Row& row)
{
    ClearRun(setup);
    ::sync();    // the previous run's dirty pages are not this run's cost
    const QString errorLog = setup.folder + "/../" + row.client + ".err";
    const std::optional<ProcessSample> sample = RunTimed(command, setup.folder, errorLog, DeadlineMs(commands));
    const bool right = sample && LeftWhatItShould(setup);
    Record(row, sample, right ? QString() : QStringLiteral("wrong files left behind"), errorLog);
}

// Connections of earlier sessions linger in TIME_WAIT for a minute; with
// thousands of them the kernel searches longer for a free port, and the client
// that happens to come next pays for its predecessor. Each session that opens
// a data connection per file therefore starts with at most this many.
int gLingerLimit = 1000;
double gLingerWaited = 0;

int LingeringConnections()
{
    int count = 0;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile file{QString::fromLatin1(table)};
        if (!file.open(QIODevice::ReadOnly))
            continue;
        file.readLine();   // the heading
        while (!file.atEnd()) {
            const QList<QByteArray> fields = file.readLine().simplified().split(' ');
            if (fields.size() > 3 && fields[3] == "06")
                ++count;
        }
    }
    return count;
}

void LetLingeringConnectionsDrain()
{
    if (gLingerLimit <= 0)
        return;
    const auto start = std::chrono::steady_clock::now();
    const auto limit = start + std::chrono::seconds(65);
    while (LingeringConnections() > gLingerLimit && std::chrono::steady_clock::now() < limit)
        ::usleep(250 * 1000);
    gLingerWaited += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs every client runs times, taking turns and starting with a different
// one each run, so a busy moment of the machine is shared out.
std::vector<Row> MeasureClients(const Setup& setup, const QStringList& clients, int runs)
{
    std::vector<Row> rows;
    std::vector<QStringList> commands;
    for (const QString& client : clients) {
        rows.push_back(Row{client, {}, {}, false, {}});
        commands.push_back(ClientCommand(client, setup));
    }
    const int commandCount = setup.workload == Workload::Noop ? setup.count : 2 * setup.count;
    for (int run = 0; run < runs; ++run) {
        for (qsizetype turn = 0; turn < clients.size(); ++turn) {
            const qsizetype i = (turn + run) % clients.size();
            if (rows[i].failed)
                continue;
            if (setup.workload == Workload::Transfers)
                LetLingeringConnectionsDrain();
            MeasureOnce(setup, commands[i], commandCount, rows[i]);
        }
    }
    return rows;
}

QString WorkloadName(Workload workload)
{
    switch (workload) {
    case Workload::Transfers:
        return QStringLiteral("put+get 4KiB");
    case Workload::Noop:
        return QStringLiteral("NOOP");
    case Workload::MkdRmd:
        return QStringLiteral("MKD+RMD");
    }
    return {};
}

void PrintRows(const Setup& setup, const std::vector<Row>& rows)
{
    const Row* lftp = FindRow(rows, "lftp");
    const bool lftpMeasured = lftp && !lftp->failed;
    for (const Row& row : rows) {
        std::printf("%-9s %-7s %-12s %6d  %-8s ", qPrintable(setup.server->name),
            setup.passive ? "passive" : "active", qPrintable(WorkloadName(setup.workload)), setup.count,
            qPrintable(row.client));
        if (row.failed) {
            std::printf("FAILED: %s\n", qPrintable(row.why));
            continue;
        }
        const double wall = Median(row.walls);
        const double cpu = Median(row.cpus);
        std::printf("%8.3f %8.3f", wall, cpu);
        if (row.client != "lftp" && lftpMeasured)
            std::printf(" %9.2f %9.2f", wall / Median(lftp->walls), cpu / Median(lftp->cpus));
        std::printf("\n");
    }
    std::fflush(stdout);
}

int Scaled(int base, double scale)
{
    return std::max(1, static_cast<int>(std::lround(base * scale)));
}

void MeasureServer(const Server& server, const QString& folder, double scale, int runs, const QString& mode)
{
    for (bool passive : {false, true}) {
        if (!mode.isEmpty() && mode != (passive ? "passive" : "active"))
            continue;
        for (Workload workload : {Workload::Transfers, Workload::Noop, Workload::MkdRmd}) {
            const int base = workload == Workload::Noop ? 10000 : 1000;
            const Setup setup{&server, passive, workload, Scaled(base, scale), folder};
            // curl waits about 250 ms for each of pyftpdlib's passive data
            // connections: its rows would take most of an hour.
            const bool withCurl = workload == Workload::Transfers && !(passive && server.name == "pyftpdlib");
            const QStringList clients = withCurl ? QStringList{"vellomat", "lftp", "curl"}
                                                 : QStringList{"vellomat", "lftp"};
            PrintRows(setup, MeasureClients(setup, clients, runs));
        }
    }
    ClearRun(Setup{&server, false, Workload::Noop, 0, folder});
}

// The program alone on ever longer NOOP scripts: the time per command
// should not grow with the count.
void MeasureScaling(const Server& server, const QString& folder, double scale, int runs)
{
    const std::vector<int> counts{Scaled(1000, scale), Scaled(10000, scale), Scaled(100000, scale)};
    std::printf("\nscaling: vellomat alone, NOOP, %s, passive, median of %d runs (whole process)\n",
        qPrintable(server.name), runs);
    std::printf("%8s %8s %8s %12s\n", "commands", "wall s", "CPU s", "us/command");
    std::vector<double> perCommand;
    for (int count : counts) {
        const Setup setup{&server, true, Workload::Noop, count, folder};
        const std::vector<Row> rows = MeasureClients(setup, {"vellomat"}, runs);
        if (rows.front().failed) {
            std::printf("%8d FAILED: %s\n", count, qPrintable(rows.front().why));
            return;
        }
        const double wall = Median(rows.front().walls);
        perCommand.push_back(wall / count);
        std::printf("%8d %8.3f %8.3f %12.1f\n", count, wall, Median(rows.front().cpus), 1e6 * wall / count);
        std::fflush(stdout);
    }
    const double growth = perCommand[2] * counts[2] / (perCommand[1] * counts[1]);
    std::printf("%d against %d commands: %.1fx wall (target: within 11x): %s\n", counts[2], counts[1], growth,
        growth <= 11.0 ? "met" : "MISSED");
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
    const double scale = std::max(0.0001, option("--count", "1").toDouble());
    const QString only = option("--only", "");
    const QString mode = option("--mode", "");
    gLingerLimit = option("--linger-limit", "1000").toInt();

    QTemporaryDir work(QDir::currentPath() + "/bench-steps-XXXXXX");
    OpenToOthers(work.path());    // the vsftpd user must reach its home below it
    // The program's settings stay out of the user's.
    qputenv("XDG_CONFIG_HOME", (work.path() + "/xdg").toLocal8Bit());
    WriteText(work.path() + "/password", {kPassword});
    // The program refuses a password file that others can read.
    QFile::setPermissions(work.path() + "/password", QFile::ReadOwner | QFile::WriteOwner);
    const QString folder = work.path() + "/client";
    QDir().mkpath(folder + "/down");
    WriteUploadFiles(folder + "/up", Scaled(1000, scale));
    QDir().mkpath(work.path() + "/py");

    std::printf("whole processes, in one session each; median of %d runs; ratios against lftp\n", runs);
    std::printf("curl: transfers only, one process given every URL in a config file (it keeps the "
                "control connection)\n");
    std::printf("%-9s %-7s %-12s %6s  %-8s %8s %8s %9s %9s\n", "server", "mode", "steps", "count", "client",
        "wall s", "CPU s", "wall/lftp", "CPU/lftp");

    std::vector<std::unique_ptr<Server>> servers;
    if (only.isEmpty() || only == "vsftpd")
        servers.push_back(StartVsftpd(work.path() + "/vsftpd"));
    if (only.isEmpty() || only == "pyftpdlib")
        servers.push_back(StartPyftpdlib(work.path() + "/py"));
    const Server* first = nullptr;
    for (const auto& server : servers) {
        if (!server)
            continue;
        MeasureServer(*server, folder, scale, runs, mode);
        first = first ? first : server.get();
    }
    if (!first) {
        std::printf("no server\n");
        return 1;
    }
    MeasureScaling(*first, folder, scale, runs);
    if (gLingerLimit > 0)
        std::printf("\nwaited %.0f s in all for connections in TIME_WAIT to drain below %d\n", gLingerWaited,
            gLingerLimit);
    return 0;
}
