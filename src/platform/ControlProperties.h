#pragma once

#include <QObject>
#include <QVariant>

// Two integer properties that windows, controls, menus and actions carry:
//  - the help context number, which the help viewer and the help-id export
//    read (0: none, look at the parent);
//  - the tag, which binds a control made at run time to the data it shows
//    (by convention the data index plus one, so that 0 binds nothing).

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
