#include "app/Application.h"
#include "app/MainUnit.h"
#include "cli/ConsoleRun.h"
#include "platform/widgets/DialogPrompts.h"
#include "run/Common.h"

int main(int argc, char* argv[])
{
    // Before any application object: the console needs no display.
    if (IsConsoleRun(argc, argv))
        return RunConsole(argc, argv);
    TApplication app(argc, argv);
    SetApplicationHelpFile(QStringLiteral("vellomat.hlp"));
    TDialogPrompts prompts;
    InstallPrompts(&prompts);
    int exitCode = 0;
    {
        TFormMain window;
        window.show();
        exitCode = app.exec();
    }   // the window writes its settings as it goes, while the prompts still exist
    FreeRunLog();
    InstallPrompts(nullptr);
    return exitCode;
}
