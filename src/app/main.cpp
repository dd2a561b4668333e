#include "app/Application.h"
#include "app/MainUnit.h"
#include "cli/ConsoleRun.h"
#include "desktop/HelpViewer.h"
#include "desktop/translate.h"
#include "platform/widgets/DialogPrompts.h"
#include "runlog/Common.h"

int main(int argc, char* argv[])
{
    // Before any application object: the console needs no display.
    if (IsConsoleRun(argc, argv))
        return RunConsole(argc, argv);
    // The translation library is loaded before the application object exists
    // and unloaded after the last window is gone.
    TLanguageDLLWrapper languages;
    LanguageDLLWrapper = &languages;
    int exitCode = 0;
    {
        TApplication app(argc, argv);
        SetApplicationHelpFile(QStringLiteral("vellomat.hlp"));
        THelpKey helpKey(ApplicationHelpFile());
        app.installEventFilter(&helpKey);
        TDialogPrompts prompts;
        InstallPrompts(&prompts);
        {
            TFormMain window;
            window.show();
            exitCode = app.exec();
        }   // the window writes its settings as it goes, while the prompts still exist
        FreeRunLog();
        InstallPrompts(nullptr);
    }
    LanguageDLLWrapper = nullptr;
    return exitCode;
}
