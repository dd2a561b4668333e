#pragma once

// Helpers of the main-window tests: finding controls and actions by name,
// writing script files, and a program path in a folder of the test's own.

#include "app/MainUnit.h"
#include "script/FTPclass.h"
#include "support/ui/FindControl.h"

#include <QAction>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QScrollBar>
#include <QtTest>

#include <functional>

inline QAction* Action(const TFormMain& window, const char* name)
{
    return Find<QAction>(window, name);
}

inline QLineEdit* Edit(const TFormMain& window, const char* name)
{
    return Find<QLineEdit>(window, name);
}

// A program file "vellomat" in folder, with the arguments given.
inline TCommandLine ProgramIn(const QString& folder, const QStringList& arguments = {})
{
    return {folder + QStringLiteral("/vellomat"), arguments};
}

// Writes a script at path: what fill puts into a fresh document.
inline void WriteScript(const QString& path, const std::function<void(TFTPset&)>& fill)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    TFTPset script;
    fill(script);
    script.SetFileName(path);
    script.SaveToFile();
}

// A script with one command, a default host and user, and a comment naming it.
inline void WriteSimpleScript(const QString& path, const QString& host = QString(),
                              const QString& user = QString())
{
    WriteScript(path, [&](TFTPset& s) {
        s.SetComment(0, QFileInfo(path).fileName());
        s.SetCommand(0, QStringLiteral("PWD"), false);
        s.SetDefaultHost(host);
        s.SetDefaultUser(user);
    });
}

// The window's parameter rows: the direct children of the scroll box's area,
// in the order they were made.
inline QList<QWidget*> ParameterControls(const TFormMain& window)
{
    QWidget* area = Find<QWidget>(window, "ParameterArea");
    return area ? area->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly) : QList<QWidget*>();
}
