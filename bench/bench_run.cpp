// Run benchmark: the same upload and download of one large file, run as a
// script in the real main window (offscreen, with its status line, progress
// bar and run log) and through TFtpClient alone, alternately in one program
// run, against one local server (vsftpd when run as root, else pyftpdlib).
//
//   bench_run [--size MiB] [--runs N] [--only vsftpd|pyftpdlib]
//
// Both sides end as a run does, with the downloaded file on the disk.
// Prints MB/s (1 MB = 10^6 bytes, whole session: login, transfer, quit) per
// direction for both, each the median of N runs, the window's share of the
// bare component's rate (target: at least 85 %), and the program's CPU
// seconds per transfer, which show the window's own cost apart from the
// server's and the machine's ups and downs. Then an NLST of a folder of
// 10,000 entries in the window, every entry a line of its run log: wall and
// CPU seconds.

#include "BenchServers.h"

#include "app/MainWindowProbe.h"
#include "ftp/FtpClient.h"
#include "ftp/LocalFile.h"
#include "runlog/Common.h"
#include "runlog/RunLog.h"
#include "support/ui/ScriptedPrompts.h"
#include "support/ui/TempXdg.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

namespace {

using namespace bench;

const QString kRemoteSource = QStringLiteral("source.bin");
const QString kRemoteUpload = QStringLiteral("upload.bin");

struct Transfer {
    bool upload = false;
    QString local;    // absolute
    QString remote;
};

bool BareTransfer(const Server& server, const Transfer& job)
{
    TFtpClient ftp;
    ftp.Host = QStringLiteral("127.0.0.1");
    ftp.Port = server.port;
    ftp.UserID = kUser;
    ftp.Password = kPassword;
    bool succeeded = false;
    ftp.OnSuccess.Subscribe(&ftp, [&](TCmdType type) { succeeded = succeeded || type == CtCopy; });
    try {
        ftp.Connect();
        ftp.DoCommand(QStringLiteral("TYPE I"));
        if (job.upload)
            ftp.Upload(job.local, job.remote);
        else
            ftp.Download(job.remote, job.local);
        ftp.Disconnect();
        // A run puts its downloads on the disk before it ends: so does this.
        if (!SyncFinishedFiles().isEmpty())
            return false;
    } catch (const Exception& e) {
        std::printf("TFtpClient failed: %s\n", e.what());
        return false;
    }
    return succeeded;
}

// The main window, opened on a one-transfer script, run with its Run action.
class WindowRunner {
public:
    WindowRunner(const Server& server, const QString& folder) : FWindow(ProgramIn(folder)), FFolder(folder)
    {
        Edit(FWindow, "EditHost")->setText(QStringLiteral("127.0.0.1:%1").arg(server.port));
        Edit(FWindow, "EditUser")->setText(kUser);
        Edit(FWindow, "EditPassword")->setText(kPassword);
        FWindow.show();
    }

    void open(const Transfer& job)
    {
        const QString path = FFolder + (job.upload ? "/upload.ftp" : "/download.ftp");
        const QString transfer = job.upload ? QStringLiteral("PUT \"%1\" %2").arg(job.local, job.remote)
                                            : QStringLiteral("GET %1 \"%2\"").arg(job.remote, job.local);
        WriteScript(path, [&](TFTPset& script) {
            script.SetCommand(0, QStringLiteral("TYPE I"), false);
            script.SetCommand(1, transfer, false);
        });
        FWindow.OpenFile(path);
    }

    void openListing(const QString& folder)
    {
        const QString path = FFolder + "/listing.ftp";
        WriteScript(path, [&](TFTPset& script) { script.SetCommand(0, QStringLiteral("NLST ") + folder, false); });
        FWindow.OpenFile(path);
    }
    // The number of log lines of the run.
    qsizetype runForLines()
    {
        Action(FWindow, "FileRun")->trigger();
        const qsizetype lines = FormLog() ? FormLog()->Lines().size() : 0;
        if (FormLog())
            FormLog()->close();
        return lines;
    }
    bool run()
    {
        Action(FWindow, "FileRun")->trigger();
        const QStringList lines = FormLog() ? FormLog()->Lines() : QStringList();
        if (FormLog())
            FormLog()->close();
        return lines.filter(QStringLiteral("Copy succeeded")).size() == 1;
    }

private:
    TFormMain FWindow;
    QString FFolder;
};

struct Samples {
    std::vector<double> rate, cpu;
};

}  // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    auto option = [&](const QString& name, const QString& fallback) {
        return BenchOption(args, name, fallback);
    };
    const qint64 size = option("--size", "512").toLongLong() * 1024 * 1024;
    const int runs = std::max(1, option("--runs", "3").toInt());
    const QString only = option("--only", geteuid() == 0 ? "vsftpd" : "pyftpdlib");

    TTempXdg xdg;                // the window's settings stay out of the user's
    TScriptedPrompts prompts;    // no question may wait for anyone
    QTemporaryDir work(QDir::currentPath() + "/bench-run-XXXXXX");
    OpenToOthers(work.path());
    QDir().mkpath(work.path() + "/scratch");
    QDir().mkpath(work.path() + "/py");
    const QString source = work.path() + "/scratch/source.bin";
    WriteRandomFile(source, size);

    const std::unique_ptr<Server> server = only == "vsftpd" ? StartVsftpd(work.path() + "/vsftpd")
                                                            : StartPyftpdlib(work.path() + "/py");
    if (!server) {
        std::printf("no server\n");
        return 1;
    }
    QFile::copy(source, server->home + "/" + kRemoteSource);
    if (server->name == "vsftpd")
        RunQuietly("chown", {"-R", kUser + ":", server->home});

    std::printf("file: %lld bytes, %s, active mode, median of %d runs\n", static_cast<long long>(size),
                qPrintable(server->name), runs);
    WindowRunner window(*server, work.path());
    const Transfer upload{true, source, kRemoteUpload};
    const Transfer download{false, work.path() + "/scratch/download.bin", kRemoteSource};
    std::printf("%-9s %10s %12s %8s %11s %13s\n", "transfer", "bare MB/s", "window MB/s", "window", "bare CPU s",
                "window CPU s");
    for (const Transfer& job : {upload, download}) {
        const QString landed = job.upload ? server->home + "/" + kRemoteUpload : job.local;
        window.open(job);
        Samples bare, inWindow;
        for (int run = 0; run < 2 * runs; ++run) {
            const bool windowTurn = run % 2 == 1;
            const double cpuBefore = CpuSeconds(RUSAGE_SELF);
            QElapsedTimer clock;
            clock.start();
            const bool ok = windowTurn ? window.run() : BareTransfer(*server, job);
            const double seconds = clock.nsecsElapsed() / 1e9;
            const double cpu = CpuSeconds(RUSAGE_SELF) - cpuBefore;
            if (!ok || QFileInfo(landed).size() != size) {
                std::printf("%s %s FAILED\n", job.upload ? "upload" : "download", windowTurn ? "window" : "bare");
                return 1;
            }
            Samples& samples = windowTurn ? inWindow : bare;
            samples.rate.push_back(size / seconds / 1e6);
            samples.cpu.push_back(cpu);
            QFile::remove(landed);
        }
        std::printf("%-9s %10.0f %12.0f %7.1f%% %11.2f %13.2f\n", job.upload ? "upload" : "download",
                    Median(bare.rate), Median(inWindow.rate), 100 * Median(inWindow.rate) / Median(bare.rate),
                    Median(bare.cpu), Median(inWindow.cpu));
        std::fflush(stdout);
    }
    constexpr int entries = 10000;
    QDir(server->home).mkpath("many");
    for (int i = 0; i < entries; ++i)
        QFile(server->home + QStringLiteral("/many/entry-%1").arg(i, 5, 10, QLatin1Char('0'))).open(QIODevice::WriteOnly);
    window.openListing("many");
    std::vector<double> wall, cpu;
    for (int run = 0; run < runs; ++run) {
        const double cpuBefore = CpuSeconds(RUSAGE_SELF);
        QElapsedTimer clock;
        clock.start();
        if (window.runForLines() < entries) {
            std::printf("listing FAILED\n");
            return 1;
        }
        wall.push_back(clock.nsecsElapsed() / 1e9);
        cpu.push_back(CpuSeconds(RUSAGE_SELF) - cpuBefore);
    }
    std::printf("NLST of %d entries in the window: %.3f s, CPU %.3f s\n", entries, Median(wall), Median(cpu));
    if (prompts.Unexpected() > 0)
        std::printf("unexpected questions: %d\n", prompts.Unexpected());
    FreeRunLog();
    return 0;
}
