#pragma once

#include <QWidget>

// The child of window with that object name and type; warns when there is none.
template <class T>
T* Find(const QWidget& window, const char* name)
{
    T* found = window.findChild<T*>(QLatin1String(name));
    if (!found)
        qWarning("no control named %s", name);
    return found;
}
