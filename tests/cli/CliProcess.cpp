/*
 * Starts the built program as a child process for tests and gathers what it writes. The public
 * constructor and the three factories only choose the program, its arguments and whether standard
 * input stays open. All of them pass to the private constructor, which builds the environment and
 * starts the process at once. finish() polls through WaitUntil so that this thread's events keep
 * running, kills the program at its deadline, and appends the rest of both outputs to FOut and
 * FErr. outSoFar() appends to the same FOut, so the two calls can be mixed without losing or
 * doubling output.
 */
#include "CliProcess.h"

#include "support/RunSummary.h"

#include "script/FTPclass.h"

#include <QDeadlineTimer>
#include <QTest>

namespace {

QString ShellQuoted(const QString& word)
{
    // Each quote inside becomes '\'' (close the quote, add an escaped quote, reopen): it's turns
    // into 'it'\''s', which bash reads as one word.
    return QLatin1Char('\'') + QString(word).replace(QLatin1String("'"), QLatin1String("'\\''")) + QLatin1Char('\'');
}

} // namespace

CliProcess::CliProcess(const QStringList& arguments, const QMap<QString, QString>& environment,
                       QProcess::ProcessChannelMode channels)
    : CliProcess(QStringLiteral(VELLOMAT_EXECUTABLE), arguments, environment, false, channels)
{
}

std::unique_ptr<CliProcess> CliProcess::onTerminal(const QStringList& arguments, const QString& after,
                                                   const QMap<QString, QString>& environment)
{
    QStringList line{ShellQuoted(QStringLiteral(VELLOMAT_EXECUTABLE))};
    for (const QString& argument : arguments)
        line << ShellQuoted(argument);
    QMap<QString, QString> env = environment;
    // util-linux script runs its -c command with $SHELL, so setting bash gives the command line
    // the same meaning on every host.
    env.insert(QStringLiteral("SHELL"), QStringLiteral("/bin/bash"));
    // The status line records the program's own exit code, since the code script returns is that
    // of the whole command, which ends with after.
    const QString command = line.join(QLatin1Char(' ')) + QStringLiteral("; echo status $?; ") + after;
    return std::unique_ptr<CliProcess>(
        new CliProcess(QStringLiteral("/usr/bin/script"), {"-qec", command, "/dev/null"}, env, true));
}

std::unique_ptr<CliProcess> CliProcess::through(const QStringList& prefix, const QStringList& arguments,
                                                const QMap<QString, QString>& environment)
{
    // prefix must hold at least the program to start through, because first() is called on it.
    return std::unique_ptr<CliProcess>(new CliProcess(
        prefix.first(), prefix.mid(1) + QStringList{QStringLiteral(VELLOMAT_EXECUTABLE)} + arguments, environment, false));
}

std::unique_ptr<CliProcess> CliProcess::withInput(const QStringList& arguments, const QByteArray& input,
                                                  const QMap<QString, QString>& environment)
{
    std::unique_ptr<CliProcess> process(
        new CliProcess(QStringLiteral(VELLOMAT_EXECUTABLE), arguments, environment, true));
    // The input is written after start(); closing the write channel then lets the program read it
    // and then reach end of file.
    process->FProcess.write(input);
    process->FProcess.closeWriteChannel();
    return process;
}

QString CliProcess::outSoFar()
{
    // Reads only what arrived since the last read and keeps it in FOut, so finish() later adds
    // just the rest.
    FOut += QString::fromUtf8(FProcess.readAllStandardOutput());
    return FOut;
}

CliProcess::CliProcess(const QString& program, const QStringList& arguments,
                       const QMap<QString, QString>& environment, bool input, QProcess::ProcessChannelMode channels)
{
    FProcess.setProcessChannelMode(channels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("VELLOMAT_PASSWORD"));
    // Each process gets its own empty temporary home, which is removed with the object.
    env.insert(QStringLiteral("HOME"), FHome.path());
    // A window would need this platform's display and abort without one.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // Inserted last, so a HOME or VELLOMAT_PASSWORD given by the caller overrides the defaults and
    // removals above.
    for (auto it = environment.begin(); it != environment.end(); ++it)
        env.insert(it.key(), it.value());
    FProcess.setProcessEnvironment(env);
    FProcess.setProgram(program);
    FProcess.setArguments(arguments);
    FProcess.start();
    // When input is not used, the program sees end of file at once on standard input instead of
    // waiting.
    if (!input)
        FProcess.closeWriteChannel();
}

CliProcess::~CliProcess()
{
    // A test that fails before finish() would leave the program running; killing it here stops it
    // from outliving the test, with a wait of at most 5 seconds.
    if (FProcess.state() != QProcess::NotRunning) {
        FProcess.kill();
        FProcess.waitForFinished(5000);
    }
}

bool CliProcess::finish(int deadlineMs)
{
    if (!FProcess.waitForStarted(5000))
        return false;
    // waitForFinished is not used because it would block this thread's events, and a scripted
    // server lives on those events.
    const bool ended = WaitUntil([this] { return FProcess.state() == QProcess::NotRunning; }, deadlineMs);
    if (!ended) {
        FProcess.kill();
        FProcess.waitForFinished(5000);
    }
    // Output is read even after a kill, so what the program wrote before the deadline still shows
    // in out() and err().
    FOut += QString::fromUtf8(FProcess.readAllStandardOutput());
    FErr += QString::fromUtf8(FProcess.readAllStandardError());
    return ended;
}

QStringList CliProcess::outLines() const
{
    // SkipEmptyParts drops blank lines and the empty piece after a final newline.
    return WithoutRunSummary(FOut.split(QLatin1Char('\n'), Qt::SkipEmptyParts));
}

QString CliProcess::summary() const
{
    return RunSummaryOf(FOut.split(QLatin1Char('\n'), Qt::SkipEmptyParts));
}

bool WaitUntil(const std::function<bool()>& done, int deadlineMs)
{
    const QDeadlineTimer deadline(deadlineMs);
    // done is checked first, so a condition that already holds returns at once; QDeadlineTimer
    // treats a negative deadline as one that never expires.
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(10);
    }
    return true;
}

void WriteScript(const QString& path, const QList<CliScriptLine>& lines, const std::function<void(TFTPset&)>& extra)
{
    TFTPset script;
    script.SetFileName(path);
    for (int i = 0; i < lines.size(); ++i)
        script.SetCommand(i, lines[i].Command, lines[i].IgnoreError);
    // Called after the commands are set, so extra can add parameters, host and user before
    // SaveToFile writes the script to path.
    if (extra)
        extra(script);
    script.SaveToFile();
}
