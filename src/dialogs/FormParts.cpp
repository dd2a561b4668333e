#include "dialogs/FormParts.h"

#include "platform/Prompts.h"
#include "widgetbase/ControlProperties.h"

#include <QAction>
#include <QWidget>

QAction* NewFormAction(QWidget& scope, const char* name, const QString& caption, const QKeySequence& shortcut,
                       int helpContext)
{
    auto* action = new QAction(caption, &scope);
    action->setObjectName(QLatin1String(name));
    action->setShortcut(shortcut);
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    if (helpContext)
        SetHelpContext(action, helpContext);
    scope.addAction(action);
    return action;
}

void ShowInputError(const QString& message)
{
    Prompts().MessageBox(message, QStringLiteral("Error"), TMsgIcon::Error, TMsgButton::OK);
}
