// MIRROR benchmark: whole processes of the built program (`vellomat --run
// SCRIPT`, one MIRROR line) against lftp's mirror (`lftp -c "open ...;
// mirror ..."`), over FTP against vsftpd (passive) and over SFTP against
// sshd (the tests' fixture, key login), both started here on loopback:
//   - a tree of 2,000 files in 40 folders, some nested, of 4 KiB to 1 MiB
//     (about 200 MB), made from a fixed seed at the start, removed at the end,
//   - down (`MIRROR src down`) and up (`MIRROR -R tree up`), with
//     --parallel 1 and 4, each first into an empty target, then again with
//     nothing changed;
// then against pyftpdlib answering every command 20 ms late, a thread per
// session so that parallel sessions can overlap their waits: first download
// only, on a smaller tree of the same kind (--late-files, default a tenth).
//
//   bench_mirror [--runs N] [--only vsftpd|sshd|late] [--files N] [--late-files N]
//
// Clients take turns within each run, starting with a different one each
// run; a client's second run starts from what its own first run left. Every
// figure is the median of N runs (default 5) of wall time and of the CPU
// time of the client process and every process it started (lftp's ssh
// counts). After every run the target must hold the source's names and
// sizes, else the row is FAILED: a client that did nothing is not fast.
// Ratios are vellomat's figure over lftp's (below 1 is better). vsftpd and
// sshd need root.

#include "BenchServers.h"
#include "TimedProcess.h"

#include "script/FTPclass.h"
#include "support/PyFtpServer.h"
#include "support/SshdServer.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QMap>
#include <QTemporaryDir>

#include <cmath>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

#ifndef VELLOMAT_EXECUTABLE
#error "VELLOMAT_EXECUTABLE must name the built program"
#endif

namespace {

using namespace bench;

constexpr quint32 kSeed = 20261208;
constexpr int kLateMs = 20;

// ---------------------------------------------------------------------------
// The tree

// Every entry's path below the top, with its size (-1 for a folder).
using TreeListing = QMap<QString, qint64>;

struct TreeFile {
    QString path;
    qint64 size = 0;
};

// One folder per 50 files up to 40: a quarter at the top, the rest each
// below an earlier one. Sizes run from 4 KiB to 1 MiB, most of them small:
// 4 KiB * 256^(u^2) averages about 100 KiB.
std::vector<TreeFile> PlanTree(int files, QStringList& folders)
{
    QRandomGenerator random(kSeed);
    const int folderCount = std::clamp(files / 50, 1, 40);
    const int topCount = std::max(1, folderCount / 4);
    folders.clear();
    for (int i = 0; i < folderCount; ++i) {
        const QString name = QStringLiteral("d%1").arg(i, 2, 10, QLatin1Char('0'));
        folders << (i < topCount ? name : folders.at(random.bounded(i)) + '/' + name);
    }
    std::vector<TreeFile> plan;
    for (int i = 0; i < files; ++i) {
        const double u = random.generateDouble();
        const auto size = static_cast<qint64>(4096 * std::pow(256.0, u * u));
        plan.push_back({QStringLiteral("%1/f%2.bin").arg(folders.at(i % folderCount)).arg(i, 5, 10, QLatin1Char('0')),
            size});
    }
    return plan;
}

// Content from the same seed, so every run of the program moves the same bytes.
qint64 WriteTree(const QString& top, int files)
{
    QStringList folders;
    const std::vector<TreeFile> plan = PlanTree(files, folders);
    for (const QString& folder : folders)
        QDir().mkpath(top + '/' + folder);
    QRandomGenerator random(kSeed + 1);
    QByteArray data;
    qint64 total = 0;
    for (const TreeFile& file : plan) {
        data.resize((file.size + 3) / 4 * 4);
        random.fillRange(reinterpret_cast<quint32*>(data.data()), data.size() / 4);
        QFile out(top + '/' + file.path);
        if (!out.open(QIODevice::WriteOnly) || out.write(data.constData(), file.size) != file.size)
            qFatal("cannot write %s", qPrintable(out.fileName()));
        total += file.size;
    }
    return total;
}

TreeListing ListTree(const QString& top)
{
    TreeListing listing;
    QDirIterator entries(top, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        entries.next();
        const QFileInfo info = entries.fileInfo();
        listing.insert(info.filePath().mid(top.size() + 1), info.isDir() ? -1 : info.size());
    }
    return listing;
}

// Empty when target holds what expected says; else the first difference.
QString TreeDifference(const TreeListing& expected, const QString& target)
{
    const TreeListing found = ListTree(target);
    for (auto entry = expected.cbegin(); entry != expected.cend(); ++entry) {
        const auto there = found.constFind(entry.key());
        if (there == found.cend())
            return QStringLiteral("target lacks %1 (%2 of %3 entries there)")
                .arg(entry.key())
                .arg(found.size())
                .arg(expected.size());
        if (*there != *entry)
            return QStringLiteral("%1 has %2 bytes, not %3").arg(entry.key()).arg(*there).arg(*entry);
    }
    for (auto entry = found.cbegin(); entry != found.cend(); ++entry) {
        if (!expected.contains(entry.key()))
            return QStringLiteral("target has %1 too").arg(entry.key());
    }
    return {};
}

// Each file's status change time: what a run rewrote, or only touched,
// shows as a change.
QMap<QString, qint64> ChangeTimes(const QString& top)
{
    QMap<QString, qint64> times;
    QDirIterator entries(top, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        entries.next();
        struct stat info {};
        if (::stat(QFile::encodeName(entries.filePath()).constData(), &info) == 0)
            times.insert(entries.filePath(), info.st_ctim.tv_sec * 1000000000LL + info.st_ctim.tv_nsec);
    }
    return times;
}

int ChangedSince(const QMap<QString, qint64>& before, const QString& top)
{
    const QMap<QString, qint64> after = ChangeTimes(top);
    int changed = 0;
    for (auto file = after.cbegin(); file != after.cend(); ++file)
        changed += before.value(file.key(), -1) != *file;
    return changed;
}

// Hard links where the server's folder is on the same file system: the
// server's copy costs no writing then.
void CopyTree(const QString& from, const QString& to)
{
    QDirIterator entries(from, QDir::AllEntries | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    QDir().mkpath(to);
    while (entries.hasNext()) {
        entries.next();
        const QString target = to + entries.filePath().mid(from.size());
        if (entries.fileInfo().isDir()) {
            QDir().mkpath(target);
        } else if (::link(QFile::encodeName(entries.filePath()).constData(), QFile::encodeName(target).constData())
                       != 0
            && !QFile::copy(entries.filePath(), target)) {
            qFatal("cannot copy %s", qPrintable(entries.filePath()));
        }
    }
}

// ---------------------------------------------------------------------------
// The clients

// A server as the clients reach it; the folders it serves are on this disk.
struct Peer {
    QString name;
    bool sftp = false;
    quint16 port = 0;
    QString user;
    QString password;        // lftp's, over FTP
    QString passwordFile;    // vellomat's
    QString home;            // holds src (the tree to download) and up
    QString tree;            // the local tree: uploads' source, downloads' model
    TreeListing listing;     // of tree
};

struct Keys {
    QString clientKey;
    QString knownHosts;
};

struct Setup {
    const Peer* peer = nullptr;
    const Keys* keys = nullptr;
    QString folder;    // the clients' working folder; downloads go to down/ in it
    bool upload = false;
    int parallel = 1;
    bool again = true;  // a second run with nothing changed
};

// Local names relative to the working folder; remote ones to the login's.
QString SourceName(const Setup& setup)
{
    return setup.upload ? QDir(setup.folder).relativeFilePath(setup.peer->tree) : QStringLiteral("src");
}

QString TargetName(const Setup& setup)
{
    return setup.upload ? QStringLiteral("up") : QStringLiteral("down");
}

QString TargetOnDisk(const Setup& setup)
{
    return setup.upload ? setup.peer->home + "/up" : setup.folder + "/down";
}

// Every command's ignore-error mark is clear: any failure ends the run with
// a status other than 0.
QStringList VellomatCommand(const Setup& setup)
{
    const QString script = setup.folder + "/mirror.ftp";
    TFTPset document;
    document.SetCommand(0, QStringLiteral("MIRROR %1--parallel %2 %3 %4")
                               .arg(setup.upload ? "-R " : "")
                               .arg(setup.parallel)
                               .arg(SourceName(setup), TargetName(setup)),
        false);
    document.SetFileName(script);
    if (!document.SaveToFile())
        qFatal("cannot save %s", qPrintable(script));
    QStringList command{QStringLiteral(VELLOMAT_EXECUTABLE), "--run", script, "--host",
        QStringLiteral("127.0.0.1:%1").arg(setup.peer->port), "--user", setup.peer->user, "--password-file",
        setup.peer->passwordFile};
    if (setup.peer->sftp)
        command << "--protocol" << "sftp" << "--identity" << setup.keys->clientKey;
    else
        command << "--passive";
    return command;
}

// Over SFTP lftp runs ssh, given the key and the known host as sftp is in
// bench_sftp: batch mode, so it can never stop at a question.
QStringList LftpCommand(const Setup& setup)
{
    QStringList lines{"set cmd:fail-exit yes", "set net:max-retries 1", "set net:timeout 60"};
    if (setup.peer->sftp) {
        lines << QStringLiteral("set sftp:connect-program \"ssh -a -x -i %1 -o IdentitiesOnly=yes -o BatchMode=yes "
                                "-o StrictHostKeyChecking=yes -o UserKnownHostsFile=%2\"")
                     .arg(setup.keys->clientKey, setup.keys->knownHosts)
              << QStringLiteral("open -u %1, sftp://127.0.0.1:%2").arg(setup.peer->user).arg(setup.peer->port);
    } else {
        lines << "set ftp:ssl-allow no" << "set ftp:passive-mode on"
              << QStringLiteral("open -u %1,%2 ftp://127.0.0.1:%3")
                     .arg(setup.peer->user, setup.peer->password)
                     .arg(setup.peer->port);
    }
    lines << QStringLiteral("mirror %1--parallel=%2 %3 %4")
                 .arg(setup.upload ? "-R " : "")
                 .arg(setup.parallel)
                 .arg(SourceName(setup), TargetName(setup));
    return {"lftp", "-c", lines.join("; ")};
}

// ---------------------------------------------------------------------------
// Rows

// Generous: a hung client ends its row, never the benchmark.
int DeadlineMs(const Peer& peer)
{
    return 300000 + 1000 * static_cast<int>(peer.listing.size());
}

void MeasureOnce(const Setup& setup, const QStringList& command, Row& row)
{
    ::sync();    // the previous run's dirty pages are not this run's cost
    const QString errorLog = setup.folder + "/../" + row.client + ".err";
    const std::optional<ProcessSample> sample = RunTimed(command, setup.folder, errorLog, DeadlineMs(*setup.peer));
    Record(row, sample, sample ? TreeDifference(setup.peer->listing, TargetOnDisk(setup)) : QString(), errorLog);
}

// Moves the last run's target aside, to be removed after the row: removing
// thousands of files just before a run makes ext4 pass over the freed
// inodes while it creates the next run's files, a cost of whichever client
// runs next rather than of the client.
class SetAside {
public:
    explicit SetAside(QString target) : FTarget(std::move(target)) {}
    ~SetAside()
    {
        for (const QString& old : FAside)
            QDir(old).removeRecursively();
        QDir(FTarget).removeRecursively();
    }
    void Clear()
    {
        const QString aside = FTarget + QStringLiteral(".old-%1").arg(FAside.size());
        if (QFileInfo::exists(FTarget) && QDir().rename(FTarget, aside))
            FAside << aside;
        QDir(FTarget).removeRecursively();
    }

private:
    QString FTarget;
    QStringList FAside;
};

struct ClientRows {
    Row first, second;
    int touched = 0;    // files the last second run changed
};

// Runs every client runs times, taking turns and starting with a different
// one each run, so a busy moment of the machine is shared out. Each first
// run starts from an empty target, the second from what the first left.
std::vector<ClientRows> MeasureClients(const Setup& setup, const QStringList& clients, int runs)
{
    std::vector<ClientRows> rows;
    std::vector<QStringList> commands;
    for (const QString& client : clients) {
        rows.push_back({Row{client, {}, {}, false, {}}, Row{client, {}, {}, false, {}}});
        commands.push_back(client == "vellomat" ? VellomatCommand(setup) : LftpCommand(setup));
    }
    const QString target = TargetOnDisk(setup);
    SetAside targets(target);
    for (int run = 0; run < runs; ++run) {
        for (qsizetype turn = 0; turn < clients.size(); ++turn) {
            const qsizetype i = (turn + run) % clients.size();
            if (rows[i].first.failed)
                continue;
            targets.Clear();
            MeasureOnce(setup, commands[i], rows[i].first);
            if (setup.again && !rows[i].first.failed && !rows[i].second.failed) {
                const QMap<QString, qint64> before = ChangeTimes(target);
                MeasureOnce(setup, commands[i], rows[i].second);
                rows[i].touched = ChangedSince(before, target);
            }
        }
    }
    for (ClientRows& pair : rows) {
        if (setup.again && pair.first.failed && !pair.second.failed && pair.second.walls.empty()) {
            pair.second.failed = true;
            pair.second.why = QStringLiteral("no first run to repeat");
        }
    }
    return rows;
}

// note: after the figures (how many files a second run changed).
void PrintRow(const Setup& setup, const QString& run, const Row& row, const Row* lftp, const QString& note)
{
    std::printf("%-7s %-4s %3d  %-6s %-8s ", qPrintable(setup.peer->name), setup.upload ? "up" : "down",
        setup.parallel, qPrintable(run), qPrintable(row.client));
    if (row.failed) {
        std::printf("FAILED: %s\n", qPrintable(row.why));
        return;
    }
    const double wall = Median(row.walls);
    const double cpu = Median(row.cpus);
    QString line = QString::asprintf("%8.3f %8.3f", wall, cpu);
    if (row.client != "lftp" && lftp && !lftp->failed)
        line += QString::asprintf(" %9.2f %9.2f", wall / Median(lftp->walls), cpu / Median(lftp->cpus));
    if (!note.isEmpty())
        line = QStringLiteral("%1  %2").arg(line, -37).arg(note);
    std::printf("%s\n", qPrintable(line));
}

void PrintRows(const Setup& setup, const std::vector<ClientRows>& rows)
{
    std::vector<Row> firsts, seconds;
    for (const ClientRows& pair : rows) {
        firsts.push_back(pair.first);
        seconds.push_back(pair.second);
    }
    for (const Row& row : firsts)
        PrintRow(setup, "first", row, FindRow(firsts, "lftp"), {});
    if (!setup.again) {
        std::fflush(stdout);
        return;
    }
    const auto folders = std::count(setup.peer->listing.cbegin(), setup.peer->listing.cend(), -1);
    for (const ClientRows& pair : rows) {
        PrintRow(setup, "again", pair.second, FindRow(seconds, "lftp"),
            QStringLiteral("%1 of %2 files changed").arg(pair.touched).arg(setup.peer->listing.size() - folders));
    }
    std::fflush(stdout);
}

void MeasurePeer(const Peer& peer, const Keys& keys, const QString& folder, int runs)
{
    for (bool upload : {false, true}) {
        for (int parallel : {1, 4}) {
            const Setup setup{&peer, &keys, folder, upload, parallel, true};
            PrintRows(setup, MeasureClients(setup, {"vellomat", "lftp"}, runs));
        }
    }
}

// The late server: what four sessions win when each reply takes a while.
void MeasureLate(const Peer& peer, const Keys& keys, const QString& folder, int runs)
{
    std::vector<std::vector<ClientRows>> byParallel;
    for (int parallel : {1, 4}) {
        const Setup setup{&peer, &keys, folder, false, parallel, false};
        byParallel.push_back(MeasureClients(setup, {"vellomat", "lftp"}, runs));
        PrintRows(setup, byParallel.back());
    }
    for (std::size_t i = 0; i < byParallel[0].size(); ++i) {
        const Row& one = byParallel[0][i].first;
        const Row& four = byParallel[1][i].first;
        std::printf("late    down      %-8s parallel 4 / parallel 1: ", qPrintable(one.client));
        if (one.failed || four.failed)
            std::printf("n/a (a row FAILED)\n");
        else
            std::printf("%.2f wall, %.2f CPU\n", Median(four.walls) / Median(one.walls),
                Median(four.cpus) / Median(one.cpus));
    }
    std::fflush(stdout);
}

// ---------------------------------------------------------------------------
// The servers

// The program refuses a password file that others can read.
QString WritePasswordFile(const QString& path, const QString& password)
{
    WriteText(path, {password});
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    return path;
}

Peer MakePeer(const QString& name, bool sftp, quint16 port, const QString& user, const QString& password,
    const QString& home, const QString& tree, const QString& work)
{
    Peer peer{name, sftp, port, user, password, WritePasswordFile(work + "/password-" + name, password), home, tree,
        ListTree(tree)};
    CopyTree(tree, home + "/src");
    return peer;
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
    const int files = std::max(1, option("--files", "2000").toInt());
    const int lateFiles = std::max(1, option("--late-files", QString::number(std::max(1, files / 10))).toInt());
    const QString only = option("--only", "");

    QTemporaryDir work(QDir::currentPath() + "/bench-mirror-XXXXXX");
    OpenToOthers(work.path());    // the vsftpd user must reach its home below it
    // Every client's home: known_hosts and nothing else, no agent, and the
    // program's settings out of the user's.
    const QString home = work.path() + "/home";
    QDir().mkpath(home + "/.ssh");
    qputenv("HOME", home.toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (work.path() + "/xdg").toLocal8Bit());
    qunsetenv("SSH_AUTH_SOCK");
    const QString folder = work.path() + "/client";
    QDir().mkpath(folder);

    const QString tree = work.path() + "/tree";
    const qint64 bytes = WriteTree(tree, files);
    const TreeListing listing = ListTree(tree);
    std::printf("whole processes, one MIRROR each; median of %d runs; ratios: vellomat over lftp (below 1 is "
                "better)\n",
        runs);
    std::printf("tree: %d files in %lld folders, %.0f MB\n", files,
        static_cast<long long>(std::count(listing.cbegin(), listing.cend(), -1)), bytes / 1e6);
    std::printf("%-7s %-4s %3s  %-6s %-8s %8s %8s %9s %9s\n", "server", "dir", "par", "run", "client", "wall s",
        "CPU s", "wall/lftp", "CPU/lftp");
    std::fflush(stdout);

    bool measured = false;
    if (only.isEmpty() || only == "vsftpd") {
        if (const std::unique_ptr<Server> vsftpd = StartVsftpd(work.path() + "/vsftpd")) {
            const Peer peer = MakePeer("vsftpd", false, vsftpd->port, kUser, kPassword, vsftpd->home, tree, work.path());
            MeasurePeer(peer, Keys{}, folder, runs);
            measured = true;
        }
    }
    if (only.isEmpty() || only == "sshd") {
        QString why;
        SshdServer sshd;
        if (!SshdServer::available(&why) || !sshd.start()) {
            std::printf("sshd skipped: %s\n", qPrintable(why.isEmpty() ? sshd.errorString() : why));
        } else {
            const Keys keys{sshd.clientKey(), home + "/.ssh/known_hosts"};
            WriteText(keys.knownHosts, {sshd.knownHostsLine()});
            const Peer peer =
                MakePeer("sshd", true, sshd.port(), sshd.user(), sshd.password(), sshd.home(), tree, work.path());
            MeasurePeer(peer, keys, folder, runs);
            measured = true;
        }
    }
    if (only.isEmpty() || only == "late") {
        PyFtpServer late({"--threaded", "--reply-delay", QString::number(kLateMs)});
        if (!late.start()) {
            std::printf("late server skipped: %s\n", qPrintable(late.errorString()));
        } else {
            const QString lateTree = work.path() + "/late-tree";
            const qint64 lateBytes = WriteTree(lateTree, lateFiles);
            std::printf("\nlate: pyftpdlib, every reply %d ms late, a thread per session; first download of a "
                        "smaller tree, %d files, %.0f MB\n",
                kLateMs, lateFiles, lateBytes / 1e6);
            const Peer peer = MakePeer("late", false, late.port(), late.user(), late.password(), late.home(),
                lateTree, work.path());
            MeasureLate(peer, Keys{}, folder, runs);
            measured = true;
        }
    }
    if (!measured) {
        std::printf("no server\n");
        return 1;
    }
    return 0;
}
