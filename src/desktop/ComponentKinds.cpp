/*
 * Small tests that tell a window's parts apart: Qt's inner parts by the "qt_" name prefix, and
 * menu entries by the menus or menu bars their action is attached to.
 */
#include "desktop/ComponentKinds.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <algorithm>

bool IsQtInnerPart(const QObject& object)
{
    return object.objectName().startsWith(QLatin1String("qt_"));
}

bool InMenu(const QAction& action)
{
    const QList<QObject*> places = action.associatedObjects();
    return std::any_of(places.begin(), places.end(), [](const QObject* place) {
        return qobject_cast<const QMenu*>(place) || qobject_cast<const QMenuBar*>(place);
    });
}

bool IsSubmenu(const QMenu& menu)
{
    return InMenu(*menu.menuAction());
}
