#include "app/Application.h"
#include "app/MainUnit.h"
#include "cli/CliOptions.h"
#include "cli/ConsoleRun.h"
#include "desktop/DataFiles.h"
#include "desktop/HelpViewer.h"
#include "desktop/VerInfo.h"
#include "desktop/translate.h"
#include "platform/widgets/DialogPrompts.h"
#include "runlog/Common.h"

#include <cstdio>
#include <cstdlib>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

QStringList ArgumentsOf(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

QString VersionLine()
{
    const TVerInfo info(QStringLiteral("/proc/self/exe"), false);
    return info.GetValue(viProductName) + QLatin1Char(' ') + info.GetValue(viProductVersion) + QLatin1Char('\n');
}

bool Set(const char* variable)
{
    const char* value = std::getenv(variable);
    return value && *value;
}

// Why the window cannot be shown here; empty when a display is there as far
// as can be told before Qt tries (a platform that needs none counts).
QString MissingDisplay()
{
    const QString platforms = QString::fromLocal8Bit(qgetenv("QT_QPA_PLATFORM"));
    const bool x11 = Set("DISPLAY");
    const bool wayland = Set("WAYLAND_DISPLAY");
    if (platforms.isEmpty())
        return x11 || wayland ? QString() : QStringLiteral("neither DISPLAY nor WAYLAND_DISPLAY is set");
    for (const QString& platform : platforms.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString name = platform.section(QLatin1Char(':'), 0, 0);
        if ((name == QLatin1String("xcb") && x11) || (name.startsWith(QLatin1String("wayland")) && wayland)
            || (name != QLatin1String("xcb") && !name.startsWith(QLatin1String("wayland"))))
            return {};
    }
    return QStringLiteral("the platform %1 has no display to connect to").arg(platforms);
}

// Qt ends the program with an abort when its platform cannot start (a
// display that is named but unreachable): told in one line and a usage
// status instead.
void PlatformFailure(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    const bool platformsOwn = context.category && QByteArray(context.category).startsWith("qt.qpa");
    if (type != QtFatalMsg && !platformsOwn)
        std::fputs((message + QLatin1Char('\n')).toLocal8Bit().constData(), stderr);
    if (type == QtFatalMsg) {
        std::fputs("vellomat: cannot open the window: no usable display; for a run without one use --run\n", stderr);
        std::fflush(stderr);
        ::_exit(ExitUsage);
    }
}

int RunWindow(int argc, char** argv, const QStringList& arguments)
{
    // The translation library is loaded before the application object exists
    // and unloaded after the last window is gone.
    TLanguageDLLWrapper languages;
    LanguageDLLWrapper = &languages;
    int exitCode = 0;
    {
        const QtMessageHandler former = qInstallMessageHandler(PlatformFailure);
        TApplication app(argc, argv);
        qInstallMessageHandler(former);
        app.setWindowIcon(ProgramIcon());
        SetApplicationHelpFile(QStringLiteral("vellomat.hlp"));
        THelpKey helpKey(ApplicationHelpFile());
        app.installEventFilter(&helpKey);
        TDialogPrompts prompts;
        InstallPrompts(&prompts);
        {
            TFormMain window(TCommandLine{QCoreApplication::applicationFilePath(), arguments});
            window.show();
            exitCode = app.exec();
        }   // the window writes its settings as it goes, while the prompts still exist
        FreeRunLog();
        InstallPrompts(nullptr);
    }
    LanguageDLLWrapper = nullptr;
    return exitCode;
}

} // namespace

int main(int argc, char* argv[])
{
    // A run holds its password in memory: no core dump and no other process
    // of the same user (a debugger, a reader of /proc/<pid>/mem) may see it.
    // Set once for both the window and --run, before any password exists.
    ::prctl(PR_SET_DUMPABLE, 0);
    // Decided before any application object: the console needs no display,
    // and a mistake in the options never opens a window.
    TCliOptions options;
    try {
        options = ParseCliArguments(ArgumentsOf(argc, argv));
    } catch (const EUsageError& e) {
        return ReportUsageError(e.Message());
    }
    switch (options.Mode) {
    case TCliMode::Help:
        return PrintAndExit(CliUsageText());
    case TCliMode::Version:
        return PrintAndExit(VersionLine());
    case TCliMode::Run:
    case TCliMode::Check:
        return RunConsole(argc, argv, options);
    case TCliMode::Window:
        break;
    }
    if (const QString missing = MissingDisplay(); !missing.isEmpty()) {
        std::fputs(("vellomat: cannot open the window: " + missing + "; for a run without one use --run\n")
                       .toLocal8Bit()
                       .constData(),
                   stderr);
        return ExitUsage;
    }
    // Qt sees only the program's name: the arguments are the window's, "--"
    // taken out, and none is mistaken for one of Qt's own options.
    int qtArgc = 1;
    return RunWindow(qtArgc, argv, options.WindowArguments);
}
