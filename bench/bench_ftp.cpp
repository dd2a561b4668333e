// Transfer benchmark: TFtpClient against curl and lftp, uploading and
// downloading one large file from and to a real file, in active and passive
// mode, against local vsftpd and pyftpdlib servers started here.
//
//   bench_ftp [--size MiB] [--runs N] [--only vsftpd|pyftpdlib] [--clients a,b] [--tls]
//   bench_ftp --listing [--entries N] [--runs N] [--only vsftpd|pyftpdlib]
//
// --listing: TFtpClient's LIST of a folder of N entries (default 10,000),
// every line kept as the run log keeps it, against the download of a file
// of the same number of bytes, each a whole session: wall time (which
// includes the server's work of listing its folder) and this client's CPU
// time, which should be no more for the listing than for the download.
//
// --tls: vsftpd only, explicit FTPS with encrypted data (PROT P) and TLS
// session reuse required, its certificate made here and trusted by every
// client as a CA file.
//
// Prints MB/s (1 MB = 10^6 bytes, whole session: login, transfer, quit) and
// client CPU seconds per row, each the median of N runs, and each rate as a
// share of the "limit" row measured in the same runs: the same bytes through
// one loopback TCP connection into a new file on the same disk, without any
// protocol (see RunLimit). vsftpd needs root (it logs in a real local user);
// without root only pyftpdlib is measured.

#include "BenchServers.h"

#include "ftp/FtpClient.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <functional>
#include <thread>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/sendfile.h>
#include <sys/socket.h>

namespace {

using namespace bench;

const QString kRemoteSource = QStringLiteral("source.bin");
const QString kLimit = QStringLiteral("limit");

struct Sample {
    double seconds = 0;
    double cpu = 0;
};

struct Job {
    QString client;
    bool passive = false;
    bool upload = false;
};

// The certificate of the FTPS rows; empty for plain FTP.
QString CaFile;

QString Url(const Server& server, const QString& name)
{
    return QStringLiteral("ftp://%1:%2@127.0.0.1:%3/%4")
        .arg(kUser, kPassword)
        .arg(server.port)
        .arg(name);
}

bool RunCurl(const Server& server, const Job& job, const QString& local, const QString& remote)
{
    QStringList args{"-s", "-S", "--disable-epsv"};
    if (!CaFile.isEmpty())
        args << "--ssl-reqd" << "--cacert" << CaFile;
    if (!job.passive)
        args << "-P" << "127.0.0.1";
    if (job.upload)
        args << "-T" << local << Url(server, remote);
    else
        args << "-o" << local << Url(server, remote);
    return RunQuietly("curl", args);
}

bool RunLftp(const Server& server, const Job& job, const QString& local, const QString& remote)
{
    const QString transfer = job.upload
        ? QStringLiteral("put %1 -o %2").arg(local, remote)
        : QStringLiteral("get %1 -o %2").arg(remote, local);
    const QString tls = CaFile.isEmpty()
        ? QStringLiteral("set ftp:ssl-allow no")
        : QStringLiteral("set ftp:ssl-force true; set ftp:ssl-protect-data true; set ssl:verify-certificate true; "
                         "set ssl:ca-file %1").arg(CaFile);
    const QString script = QStringLiteral(
        "set net:max-retries 1; set xfer:clobber on; %3; set ftp:passive-mode %1; %2; quit")
                               .arg(job.passive ? "on" : "off", transfer, tls);
    return RunQuietly("lftp",
        {"-u", kUser + "," + kPassword, "-p", QString::number(server.port), "-e", script,
            "127.0.0.1"});
}

bool RunTFtpClient(const Server& server, const Job& job, const QString& local,
    const QString& remote, qint64& packets)
{
    TFtpClient ftp;
    ftp.Host = QStringLiteral("127.0.0.1");
    ftp.Port = server.port;
    ftp.UserID = kUser;
    ftp.Password = kPassword;
    ftp.Passive = job.passive;
    if (!CaFile.isEmpty()) {
        ftp.Security = TSecurity::Explicit;
        ftp.CaFile = CaFile;
    }
    bool succeeded = false;
    ftp.OnSuccess.Subscribe(&ftp, [&](TCmdType type) { succeeded = succeeded || type == CtCopy; });
    ftp.OnPacketSent.Subscribe(&ftp, [&](QObject*) { ++packets; });
    ftp.OnPacketRecvd.Subscribe(&ftp, [&](QObject*) { ++packets; });
    try {
        ftp.Connect();
        ftp.DoCommand(QStringLiteral("TYPE I"));
        if (job.upload)
            ftp.Upload(local, remote);
        else
            ftp.Download(remote, local);
        ftp.Disconnect();
    } catch (const Exception& e) {
        std::printf("TFtpClient failed: %s\n", e.what());
        return false;
    }
    return succeeded;
}

// The limit of any client: a thread sends the file with sendfile(2), as the
// servers do, through one loopback TCP connection; this thread moves it into
// a new file with splice(2) through a pipe, never copying it out of the
// kernel (faster here than 1 MiB reads and writes).
bool RunLimit(const QString& from, const QString& to)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listener, 1) != 0
        || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(listener);
        return false;
    }
    std::thread sender([from = QFile::encodeName(from), address] {
        const int file = ::open(from.constData(), O_RDONLY | O_CLOEXEC);
        const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            while (file >= 0 && ::sendfile(socket, file, nullptr, 1 << 20) > 0) {
            }
        }
        ::close(socket);
        if (file >= 0)
            ::close(file);
    });
    const int socket = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ::close(listener);
    const int file = ::open(QFile::encodeName(to).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int pipe[2] = {-1, -1};
    bool ok = socket >= 0 && file >= 0 && ::pipe2(pipe, O_CLOEXEC) == 0
        && ::fcntl(pipe[1], F_SETPIPE_SZ, 1 << 20) >= 0;
    while (ok) {
        const ssize_t n = ::splice(socket, nullptr, pipe[1], nullptr, 1 << 20, SPLICE_F_MOVE);
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        for (ssize_t left = n; ok && left > 0;) {
            const ssize_t written = ::splice(pipe[0], nullptr, file, nullptr, size_t(left), SPLICE_F_MOVE);
            ok = written > 0;
            left -= written;
        }
    }
    for (int end : pipe) {
        if (end >= 0)
            ::close(end);
    }
    if (socket >= 0)
        ::close(socket);
    sender.join();
    return file >= 0 && ::close(file) == 0 && ok;
}

bool Transfer(const Server& server, const Job& job, const QString& local,
    const QString& remote, qint64& packets)
{
    if (job.client == kLimit)
        return job.upload ? RunLimit(local, server.home + "/upload.bin")
                          : RunLimit(server.home + "/" + kRemoteSource, local);
    if (job.client == "curl")
        return RunCurl(server, job, local, remote);
    if (job.client == "lftp")
        return RunLftp(server, job, local, remote);
    return RunTFtpClient(server, job, local, remote, packets);
}

struct Row {
    std::vector<double> rates, cpus;
    qint64 packets = 0;
    bool failed = false;
};

// One timed transfer; false when it failed or left a file of the wrong size.
bool MeasureOnce(const Server& server, const Job& job, const QString& source, qint64 size,
    const QString& scratch, Row& row)
{
    const QString local = job.upload ? source : scratch + "/download.bin";
    const QString remote = job.upload ? QStringLiteral("upload.bin") : kRemoteSource;
    // Dirty pages of the previous run would otherwise be written back during
    // this one and slow whichever client comes next.
    ::sync();
    // The limit's sending thread stands for the server: only the receiver counts.
    auto clientCpu = [&] {
        return job.client == kLimit ? CpuSeconds(RUSAGE_THREAD)
                                    : CpuSeconds(RUSAGE_SELF) + CpuSeconds(RUSAGE_CHILDREN);
    };
    const double cpuBefore = clientCpu();
    QElapsedTimer clock;
    clock.start();
    const bool ok = Transfer(server, job, local, remote, row.packets);
    const double seconds = clock.nsecsElapsed() / 1e9;
    const double cpu = clientCpu() - cpuBefore;
    const QString landed = job.upload ? server.home + "/upload.bin" : local;
    const bool complete = ok && QFileInfo(landed).size() == size;
    QFile::remove(landed);
    if (!complete)
        return false;
    row.rates.push_back(size / seconds / 1e6);
    row.cpus.push_back(cpu);
    return true;
}

// limitRate: the median rate of the limit in the same runs; 0 when not measured.
void PrintRow(const Server& server, const Job& job, const Row& row, int runs, double limitRate)
{
    const char* mode = job.passive ? "passive" : "active";
    const char* direction = job.upload ? "upload" : "download";
    if (row.failed || row.rates.empty()) {
        std::printf("%-9s %-7s %-8s %-10s FAILED\n", qPrintable(server.name), mode, direction,
            qPrintable(job.client));
        return;
    }
    const QString packets = job.client == "TFtpClient"
        ? QStringLiteral("   (%1 packet events)").arg(row.packets / runs)
        : QString();
    const QString share = limitRate > 0 ? QStringLiteral("%1 %").arg(100 * Median(row.rates) / limitRate, 0, 'f', 0)
                                        : QStringLiteral("-");
    std::printf("%-9s %-7s %-8s %-10s %9.0f %8s %8.2f%s\n", qPrintable(server.name), mode, direction,
        qPrintable(job.client), Median(row.rates), qPrintable(share), Median(row.cpus), qPrintable(packets));
    std::fflush(stdout);
}

void MeasureServer(const Server& server, const QString& source, qint64 size, int runs,
    const QString& scratch, const QStringList& clients)
{
    // The server serves downloads from its own copy of the source.
    QFile::remove(server.home + "/" + kRemoteSource);
    QFile::copy(source, server.home + "/" + kRemoteSource);
    if (server.name.startsWith("vsftpd"))
        RunQuietly("chown", {"-R", kUser + ":", server.home});

    for (bool upload : {false, true}) {
        for (bool passive : {false, true}) {
            // Clients take turns within each run, so a busy moment of the
            // machine does not fall on one client's runs only.
            std::vector<Row> rows(clients.size());
            // curl 7.88 waits for ever on an active-mode data connection
            // over TLS (vsftpd, session reuse required): not measured.
            for (qsizetype i = 0; i < clients.size(); ++i)
                rows[i].failed = !CaFile.isEmpty() && !passive && clients.at(i) == "curl";
            for (int run = 0; run < runs; ++run) {
                // Each run starts with the next client, so that no client
                // always comes right after the same one.
                for (qsizetype turn = 0; turn < clients.size(); ++turn) {
                    const qsizetype i = (turn + run) % clients.size();
                    const Job job{clients.at(i), passive, upload};
                    if (!rows[i].failed)
                        rows[i].failed = !MeasureOnce(server, job, source, size, scratch, rows[i]);
                }
            }
            const qsizetype limit = clients.indexOf(kLimit);
            const double limitRate =
                limit >= 0 && !rows[limit].failed && !rows[limit].rates.empty() ? Median(rows[limit].rates) : 0;
            for (qsizetype i = 0; i < clients.size(); ++i)
                PrintRow(server, Job{clients.at(i), passive, upload}, rows[i], runs, limitRate);
        }
    }
}

// One session of TFtpClient that runs work after the login; false when it
// failed.
bool TimedSession(const Server& server, bool passive, const std::function<void(TFtpClient&)>& work,
    Sample& sample)
{
    TFtpClient ftp;
    ftp.Host = QStringLiteral("127.0.0.1");
    ftp.Port = server.port;
    ftp.UserID = kUser;
    ftp.Password = kPassword;
    ftp.Passive = passive;
    bool succeeded = false;
    ftp.OnSuccess.Subscribe(&ftp, [&](TCmdType type) { succeeded = succeeded || type != CtDoCommand; });
    const double cpuBefore = CpuSeconds(RUSAGE_SELF);
    QElapsedTimer clock;
    clock.start();
    try {
        ftp.Connect();
        work(ftp);
        ftp.Disconnect();
    } catch (const Exception& e) {
        std::printf("TFtpClient failed: %s\n", e.what());
        return false;
    }
    sample.seconds = clock.nsecsElapsed() / 1e9;
    sample.cpu = CpuSeconds(RUSAGE_SELF) - cpuBefore;
    return succeeded;
}

void MeasureListing(const Server& server, int entries, int runs, const QString& scratch)
{
    QDir(server.home).mkpath("many");
    for (int i = 0; i < entries; ++i)
        QFile(server.home + QStringLiteral("/many/entry-%1.txt").arg(i, 6, 10, QLatin1Char('0'))).open(QIODevice::WriteOnly);
    if (server.name.startsWith("vsftpd"))
        RunQuietly("chown", {"-R", kUser + ":", server.home});
    for (bool passive : {false, true}) {
        std::vector<double> listing, download, listingCpu, downloadCpu;
        qint64 bytes = 0;
        qsizetype lines = 0;
        for (int run = 0; run < runs; ++run) {
            QStringList log;
            Sample sample;
            const bool listed = TimedSession(server, passive, [&](TFtpClient& ftp) {
                ftp.OnListItem.Subscribe(&ftp, [&](const QString& line) { log.append(QStringLiteral("  ") + line); });
                ftp.List(QStringLiteral("LIST many"));
                bytes = ftp.BytesTotal();
            }, sample);
            if (!listed || bytes == 0)
                break;
            lines = log.size();
            listing.push_back(sample.seconds);
            listingCpu.push_back(sample.cpu);
            // The same bytes as one file.
            if (!QFileInfo::exists(server.home + "/listing.bin"))
                WriteRandomFile(server.home + "/listing.bin", bytes);
            if (TimedSession(server, passive, [&](TFtpClient& ftp) { ftp.Download("listing.bin", scratch + "/listing.bin"); },
                             sample)) {
                download.push_back(sample.seconds);
                downloadCpu.push_back(sample.cpu);
            }
        }
        const char* mode = passive ? "passive" : "active";
        if (listing.empty() || download.empty()) {
            std::printf("%-9s %-7s listing FAILED\n", qPrintable(server.name), mode);
            continue;
        }
        std::printf("%-9s %-7s %lld lines, %lld bytes: LIST %.3f s (CPU %.3f s), download of the same bytes "
                    "%.3f s (CPU %.3f s)\n",
            qPrintable(server.name), mode, static_cast<long long>(lines), static_cast<long long>(bytes),
            Median(listing), Median(listingCpu), Median(download), Median(downloadCpu));
        std::fflush(stdout);
        QFile::remove(server.home + "/listing.bin");
    }
}

// A self-signed certificate for 127.0.0.1, made with the openssl command;
// its file is the CA file of every client.
QString MakeCertificate(const QString& folder)
{
    const QString certificate = folder + "/cert.pem";
    if (!RunQuietly("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                                "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout",
                                folder + "/key.pem", "-out", certificate}))
        qFatal("openssl could not make a certificate");
    return certificate;
}

QString TlsConfiguration(const QString& folder)
{
    return QStringLiteral("ssl_enable=YES\nforce_local_logins_ssl=YES\nforce_local_data_ssl=YES\n"
                          "require_ssl_reuse=YES\nrsa_cert_file=%1/cert.pem\nrsa_private_key_file=%1/key.pem\n")
        .arg(folder);
}

}  // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    auto option = [&](const QString& name, const QString& fallback) {
        return BenchOption(args, name, fallback);
    };
    const qint64 size = option("--size", "512").toLongLong() * 1024 * 1024;
    const int runs = std::max(1, option("--runs", "3").toInt());
    const QString only = option("--only", "");
    const QStringList clients = option("--clients", "limit,TFtpClient,curl,lftp").split(',');
    const bool tls = args.contains("--tls");
    const bool listing = args.contains("--listing");
    const int entries = option("--entries", "10000").toInt();

    QTemporaryDir work(QDir::currentPath() + "/bench-ftp-XXXXXX");
    // The vsftpd user must reach its home below this folder.
    OpenToOthers(work.path());
    QDir().mkpath(work.path() + "/scratch");
    QDir().mkpath(work.path() + "/py");
    const QString source = work.path() + "/scratch/source.bin";
    if (listing) {
        std::printf("listing of %d entries, median of %d runs\n", entries, runs);
    } else {
        WriteRandomFile(source, size);
        std::printf("file: %lld bytes, median of %d runs\n", static_cast<long long>(size), runs);
        std::printf("%-9s %-7s %-8s %-10s %9s %8s %8s\n", "server", "mode", "transfer", "client", "MB/s",
            "of limit", "CPU s");
    }

    std::vector<std::unique_ptr<Server>> servers;
    if (tls) {
        CaFile = MakeCertificate(work.path());
        servers.push_back(StartVsftpd(work.path() + "/vsftpd", TlsConfiguration(work.path())));
        if (servers.back())
            servers.back()->name = QStringLiteral("vsftpd+TLS");
    } else if (only.isEmpty() || only == "vsftpd") {
        servers.push_back(StartVsftpd(work.path() + "/vsftpd"));
    }
    if (!tls && (only.isEmpty() || only == "pyftpdlib"))
        servers.push_back(StartPyftpdlib(work.path() + "/py"));
    for (const auto& server : servers) {
        if (server && listing)
            MeasureListing(*server, entries, runs, work.path() + "/scratch");
        else if (server)
            MeasureServer(*server, source, size, runs, work.path() + "/scratch", clients);
    }
    return 0;
}
