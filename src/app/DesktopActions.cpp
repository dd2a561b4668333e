// The main window's links to the desktop: file-type registration, help, the
// About box and the help-id export. Each is a hook that the desktop units
// fill.

#include "app/MainUnit.h"

#include "app/Application.h"
#include "app/ErrorBox.h"
#include "desktop/About.h"
#include "desktop/DoHelpIds.h"
#include "desktop/HelpViewer.h"
#include "desktop/RegExtn.h"
#include "widgetbase/ControlProperties.h"

#include <QAction>

namespace {

const QString ScriptExtension = QStringLiteral(".ftp");
const QString ScriptFileType = QStringLiteral("Tallowby FTP command script");

} // namespace

void TFormMain::MenuItemFileClick()
{
    FileRegisterExtention->setVisible(!FRegisterExtensions->IsRegistered(ScriptExtension));
}

void TFormMain::FileRegisterExtentionExecute()
{
    if (!FRegisterExtensions->IsRegistered(ScriptExtension))
        FRegisterExtensions->RegisterExtension(FCommandLine.ExecutablePath, ScriptExtension, ScriptFileType,
                                               QStringLiteral("open"), QString(), QString(), 0);
}

void TFormMain::HelpContentsExecute()
{
    ShowHelpContext(ApplicationHelpFile(), HelpContextOf(this));
}

void TFormMain::HelpAboutExecute()
{
    if (!FAboutBox)
        FAboutBox = new TAboutBox(this);
    FAboutBox->show();
    FAboutBox->raise();
    FAboutBox->activateWindow();
}

void TFormMain::ExportHelpIds(const QString& fileName)
{
    // A failed export is reported and the start goes on.
    RunGuarded([&] { SaveHelpIds(fileName, *this); });
}
