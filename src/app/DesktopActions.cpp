// The main window's links to the desktop: file-type registration, help, the
// About box and the help-id export. Each is a hook that the desktop units
// fill; until they are there, nothing visible happens and the registration
// entry stays hidden.

#include "app/MainUnit.h"

#include "app/Application.h"
#include "app/ErrorBox.h"
#include "desktop/DoHelpIds.h"
#include "desktop/HelpViewer.h"
#include "platform/ControlProperties.h"

#include <QAction>

void TFormMain::MenuItemFileClick()
{
    FileRegisterExtention->setVisible(false);
}

void TFormMain::FileRegisterExtentionExecute()
{
}

void TFormMain::HelpContentsExecute()
{
    ShowHelpContext(ApplicationHelpFile(), HelpContextOf(this));
}

void TFormMain::HelpAboutExecute()
{
}

void TFormMain::ExportHelpIds(const QString& fileName)
{
    // A failed export is reported and the start goes on.
    RunGuarded([&] { SaveHelpIds(fileName, *this); });
}
