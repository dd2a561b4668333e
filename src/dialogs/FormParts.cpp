/*
 * Builds dialog actions with widget-scoped shortcuts, menu entries that mirror and trigger such an
 * action, and the error box that dialogs show for input they refuse.
 */
#include "dialogs/FormParts.h"

#include "platform/Prompts.h"
#include "widgetbase/ControlProperties.h"

#include <QAction>
#include <QMenu>
#include <QWidget>

QAction* NewFormAction(QWidget& scope, const char* name, const QString& caption, const QKeySequence& shortcut,
                       int helpContext)
{
    auto* action = new QAction(caption, &scope);
    action->setObjectName(QLatin1String(name));
    action->setShortcut(shortcut);
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // A help context of 0 sets none.
    if (helpContext)
        SetHelpContext(action, helpContext);
    // Adding the action to scope is what makes its shortcut act; being its parent alone does not.
    scope.addAction(action);
    return action;
}

QAction* AddLinkedEntry(QMenu& menu, QAction& action, const char* name)
{
    auto* entry = new QAction(menu.parent());
    entry->setObjectName(QLatin1String(name));
    SetHelpContext(entry, HelpContextOf(&action));
    // The shortcut is shown, not bound: binding it here too would make the
    // key ambiguous with the action's own.
    const auto follow = [entry, &action] {
        const QString keys = action.shortcut().toString(QKeySequence::NativeText);
        // A tab separates the caption from the shortcut text, which menus show in a column of
        // their own.
        entry->setText(keys.isEmpty() ? action.text() : action.text() + QLatin1Char('\t') + keys);
        entry->setEnabled(action.isEnabled());
        entry->setVisible(action.isVisible());
    };
    follow();
    // The entry is the connection's context, so the link ends when the entry is destroyed.
    QObject::connect(&action, &QAction::changed, entry, follow);
    QObject::connect(entry, &QAction::triggered, &action, &QAction::trigger);
    menu.addAction(entry);
    return entry;
}

void ShowInputError(const QString& message)
{
    Prompts().MessageBox(message, QStringLiteral("Error"), TMsgIcon::Error, TMsgButton::OK);
}
