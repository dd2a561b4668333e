#pragma once

// A Properties dialog shown on a script of the test's making, with its
// controls at hand.

#include "DialogProbe.h"
#include "dialogs/Properties.h"
#include "script/FTPclass.h"
#include "support/ui/ModalDriver.h"

#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>

// Three parameters, the second browsed for as a folder, the third as a file;
// three commands, the second with its ignore mark set.
inline void FillSample(TFTPset& script)
{
    script.SetDefaultHost(QStringLiteral("ftp.example.org"));
    script.SetDefaultUser(QStringLiteral("deploy"));
    script.SetComment(0, QStringLiteral("Publishes the build."));
    script.SetParameter(QStringLiteral("dir"), QStringLiteral("Remote folder"), QStringLiteral("/pub"),
                        QString());
    script.SetParameter(QStringLiteral("src"), QStringLiteral("Build folder"), QStringLiteral("/out"),
                        QStringLiteral("."));
    script.SetParameter(QStringLiteral("notes"), QStringLiteral("Notes"), QStringLiteral("n.txt"),
                        QStringLiteral("Text|*.txt"));
    script.SetCommand(0, QStringLiteral("CWD %%dir%%"), false);
    script.SetCommand(1, QStringLiteral("PUT a b"), true);
    script.SetCommand(2, QStringLiteral("PWD"), false);
}

// The parameters as "name|prompt|value|browse", in order.
inline QStringList Parameters(const TFTPset& script)
{
    QStringList list;
    for (int i = 0; i < script.ParameterCount(); ++i)
        list << QStringList{script.GetParameterName(i), script.GetParameterPrompt(i),
                            script.GetParameterValue(i), script.GetParameterBrowse(i)}
                    .join(u'|');
    return list;
}

// The commands as "line" with " [ignore]" after those marked.
inline QStringList Commands(const TFTPset& script)
{
    QStringList list;
    for (int i = 0; i < script.CommandCount(); ++i)
        list << script.GetCommand(i) + (script.GetIgnoreError(i) ? QStringLiteral(" [ignore]") : QString());
    return list;
}

struct TPropertiesDialog {
    QTemporaryDir Folder;
    TFTPset Script;
    TFormProperties Form;
    TStringGrid& Grid = *Find<TStringGrid>(Form, "StringGridParameters");
    QListWidget& List = *Find<QListWidget>(Form, "ListBoxCommands");
    QLineEdit& Editor = *Find<QLineEdit>(Form, "EditCommand");
    QPlainTextEdit& Memo = *Find<QPlainTextEdit>(Form, "MemoComments");
    QLineEdit& Host = *Find<QLineEdit>(Form, "EditDefaultHost");

    // The script, filled and saved so that it starts unmodified, shown in the
    // dialog with the permission given.
    explicit TPropertiesDialog(const std::function<void(TFTPset&)>& fill = FillSample, bool allowChange = true)
    {
        fill(Script);
        Script.SetFileName(Folder.filePath(QStringLiteral("script.ftp")));
        Script.SaveToFile();
        Form.Load(Script, allowChange);
        Form.show();
        ActivateForKeys(Form);
    }

    QAction* Action(const char* name) const { return Find<QAction>(Form, name); }

    // Clicks OK. When the dialog closes accepted, the script is rewritten as
    // EditScriptProperties does; true then.
    bool Confirm()
    {
        Find<QPushButton>(Form, "ButtonOK")->click();
        if (Form.isVisible() || Form.result() != QDialog::Accepted)
            return false;
        Form.WriteBack();
        return true;
    }

    // Selects the command line and presses a key on the list.
    void KeyOnLine(int line, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        List.setFocus(Qt::OtherFocusReason);
        List.setCurrentRow(line);
        QTest::keyClick(&List, key, modifiers);
    }
};
