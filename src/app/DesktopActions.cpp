// The main window's links to the desktop: file-type registration, help, the
// About box and the help-id export. Each is a hook that the desktop units
// fill; until they are there, nothing visible happens and the registration
// entry stays hidden.

#include "app/MainUnit.h"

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
}

void TFormMain::HelpAboutExecute()
{
}

void TFormMain::ExportHelpIds(const QString&)
{
}
