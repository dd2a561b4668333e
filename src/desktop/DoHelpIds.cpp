/*
 * Writes a help-ID file: a "// Form:" header, then NAME=context; lines for a form's window, its
 * menu entries and its windowed controls, with one prefix per form. SaveHelpIds covers the main
 * window, then builds a properties and a browse-type dialog in turn, each destroyed before the
 * next. WriteHelpIds walks a component's designed order when it has one, else its children, and
 * recurses into windowed controls only in the latter case.
 */
#include "desktop/DoHelpIds.h"

#include "desktop/ComponentKinds.h"
#include "dialogs/Properties.h"
#include "dialogs/UnitBrowseType.h"
#include "platform/Exception.h"
#include "platform/Prompts.h"
#include "widgetbase/ControlProperties.h"

#include <QAction>
#include <QFile>
#include <QMenu>

namespace {

QString ComponentName(const QObject& object)
{
    // Qt's inner parts count as unnamed, so WriteHelpIds skips them.
    return IsQtInnerPart(object) ? QString() : object.objectName();
}

bool IsMenuItem(const QObject& object)
{
    if (const auto* menu = qobject_cast<const QMenu*>(&object))
        return IsSubmenu(*menu);
    const auto* action = qobject_cast<const QAction*>(&object);
    return action && InMenu(*action);
}

bool IsWindowedControl(const QObject& object)
{
    const auto* widget = qobject_cast<const QWidget*>(&object);
    // Top-level windows are not controls here; the listed classes and any subclass of them count
    // as drawn, not windowed, so they are neither written nor descended into.
    if (!widget || widget->isWindow())
        return false;
    // The counterparts of labels, tool buttons, splitters and menus, which
    // have no window of their own.
    for (const char* graphic : {"QLabel", "QToolButton", "QSplitterHandle", "TSplitterBar", "QMenu", "QMenuBar",
                                "QToolBarSeparator"}) {
        if (widget->inherits(graphic))
            return false;
    }
    return true;
}

QList<const QObject*> OwnedComponents(const QObject& component)
{
    QList<const QObject*> owned;
    const QStringList order = DesignedOrderOf(&component);
    if (!order.isEmpty()) {
        for (const QString& name : order) {
            // findChild searches all descendants by default; a designed name with no matching
            // object is skipped.
            if (const QObject* part = component.findChild<QObject*>(name))
                owned << part;
        }
        return owned;
    }
    for (const QObject* child : component.children())
        owned << child;
    return owned;
}

void WriteLine(QIODevice& file, const QString& text)
{
    // Each line ends in CR LF and is written as UTF-8; a failed write throws with the device's
    // error.
    if (file.write((text + QLatin1String("\r\n")).toUtf8()) < 0)
        throw Exception(file.errorString());
}

void WriteEntry(QIODevice& file, const QString& prefix, const QObject& component)
{
    // Example: prefix HELPMAIN_ and control Panel1 with context 200000 write
    // "HELPMAIN_Panel1=200000;".
    WriteLine(file, prefix + component.objectName() + QLatin1Char('=') + QString::number(HelpContextOf(&component))
                        + QLatin1Char(';'));
}

void WriteHeader(QIODevice& file, const QObject& window)
{
    WriteLine(file, QLatin1String("// Form: ") + window.objectName());
}

} // namespace

void WriteHelpIds(const QObject& component, QIODevice& file, const QString& prefix)
{
    const auto* window = qobject_cast<const QWidget*>(&component);
    if (window && window->isWindow() && !ComponentName(component).isEmpty())
        WriteEntry(file, prefix, component);
    const bool designed = !DesignedOrderOf(&component).isEmpty();
    for (const QObject* part : OwnedComponents(component)) {
        if (ComponentName(*part).isEmpty())
            continue;
        if (IsMenuItem(*part)) {
            WriteEntry(file, prefix, *part);
        } else if (IsWindowedControl(*part)) {
            WriteEntry(file, prefix, *part);
            // With a designed order the list is taken as the whole set, so its controls are not
            // descended into.
            if (!designed)
                WriteHelpIds(*part, file, prefix);
        }
    }
}

void SaveHelpIds(const QString& fileName, QWidget& mainWindow)
{
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw Exception(QStringLiteral("Cannot create %1: %2").arg(fileName, file.errorString()));
    WriteHeader(file, mainWindow);
    WriteHelpIds(mainWindow, file, QStringLiteral("HELPMAIN_"));
    {
        TFormProperties properties(&mainWindow);
        WriteHeader(file, properties);
        WriteHelpIds(properties, file, QStringLiteral("HELPPROP_"));
    }
    {
        TFormBrowseType browseType(&mainWindow);
        WriteHeader(file, browseType);
        WriteHelpIds(browseType, file, QStringLiteral("HELPBRW_"));
    }
    // Write errors may surface only at flush, which is checked before the success message.
    if (!file.flush())
        throw Exception(QStringLiteral("Cannot write %1: %2").arg(fileName, file.errorString()));
    Prompts().MessageBox(QStringLiteral("Help Ids saved to file \r") + fileName, QStringLiteral("Help IDS"),
                         TMsgIcon::Information, TMsgButton::OK);
}
