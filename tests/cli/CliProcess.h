#pragma once

// CliProcess: the built program started with a command line, as a cron job
// would start it: no display (DISPLAY and WAYLAND_DISPLAY unset, a platform
// that needs one named), no terminal, no VELLOMAT_PASSWORD unless given, an
// empty home folder (no ~/.netrc) unless HOME is given.
// finish() waits while processing this thread's events (the scripted server
// lives on them) and kills the program at its deadline.
//
//     CliProcess run({"--run", script, "--host", host});
//     QVERIFY(run.finish());
//     QCOMPARE(run.exitCode(), 0);

#include <QMap>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

class TFTPset;

class CliProcess {
public:
    static constexpr int DeadlineMs = 30000;

    explicit CliProcess(const QStringList& arguments, const QMap<QString, QString>& environment = {},
                        QProcess::ProcessChannelMode channels = QProcess::SeparateChannels);
    // The program on a terminal of its own (util-linux script), run by bash
    // as "vellomat <arguments>; echo status $?; <after>"; its output and the
    // terminal's echo read as one. type() types on that terminal.
    static std::unique_ptr<CliProcess> onTerminal(const QStringList& arguments, const QString& after,
                                                  const QMap<QString, QString>& environment = {});
    void type(const QByteArray& keys) { FProcess.write(keys); }
    // The program started by another one (unshare, setpriv ...): prefix is
    // that one and its arguments, the program's path and arguments follow.
    static std::unique_ptr<CliProcess> through(const QStringList& prefix, const QStringList& arguments,
                                               const QMap<QString, QString>& environment = {});
    // The program with input on its standard input, which then ends.
    static std::unique_ptr<CliProcess> withInput(const QStringList& arguments, const QByteArray& input,
                                                 const QMap<QString, QString>& environment = {});
    // What the program has written so far.
    QString outSoFar();
    ~CliProcess();
    CliProcess(const CliProcess&) = delete;
    CliProcess& operator=(const CliProcess&) = delete;

    // False when it had to be killed (or did not start).
    bool finish(int deadlineMs = DeadlineMs);
    qint64 pid() const { return FProcess.processId(); }
    int exitCode() const { return FProcess.exitCode(); }
    bool crashed() const { return FProcess.exitStatus() == QProcess::CrashExit; }
    // Standard output, line by line, without the run's summary at its end
    // (see RunSummary.h).
    QStringList outLines() const;
    QString summary() const;
    QString out() const { return FOut; }
    QString err() const { return FErr; }

private:
    CliProcess(const QString& program, const QStringList& arguments, const QMap<QString, QString>& environment,
               bool input, QProcess::ProcessChannelMode channels = QProcess::SeparateChannels);

    QTemporaryDir FHome;
    QProcess FProcess;
    QString FOut, FErr;
};

// Waits, processing events, until done() holds; false at the deadline.
bool WaitUntil(const std::function<bool()>& done, int deadlineMs);

// A script file of the given commands (each with its ignore-error mark)
// written to path; extra adds parameters, default host and user.
struct CliScriptLine {
    CliScriptLine(const char* text, bool ignore = false) : Command(QString::fromUtf8(text)), IgnoreError(ignore) {}
    QString Command;
    bool IgnoreError;
};
void WriteScript(const QString& path, const QList<CliScriptLine>& lines,
                 const std::function<void(TFTPset&)>& extra = {});
