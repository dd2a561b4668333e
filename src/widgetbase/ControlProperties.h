#pragma once

#include <QObject>
#include <QStringList>
#include <QVariant>

// Two integer properties that windows, controls, menus and actions carry:
//  - the help context number, which the help viewer and the help-id export
//    read (0: none, look at the parent);
//  - the tag, which binds a control made at run time to the data it shows
//    (by convention the data index plus one, so that 0 binds nothing).
// A window may also carry its designed order: the object names of all its
// parts, in the order they are designed, which the help-id export follows
// instead of the object tree.

inline constexpr char HelpContextProperty[] = "helpContext";
inline constexpr char TagProperty[] = "tag";

inline void SetHelpContext(QObject* object, int context)
{
    object->setProperty(HelpContextProperty, context);
}

inline int HelpContextOf(const QObject* object)
{
    return object->property(HelpContextProperty).toInt();
}

inline void SetTag(QObject* object, int tag)
{
    object->setProperty(TagProperty, tag);
}

inline int TagOf(const QObject* object)
{
    return object->property(TagProperty).toInt();
}

inline constexpr char DesignedOrderProperty[] = "designedOrder";

inline void SetDesignedOrder(QObject* window, const QStringList& names)
{
    window->setProperty(DesignedOrderProperty, names);
}

inline QStringList DesignedOrderOf(const QObject* window)
{
    return window->property(DesignedOrderProperty).toStringList();
}
