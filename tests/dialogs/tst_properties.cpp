// The Properties dialog: filling from the script, change tracking, the OK
// rules for parameter names, the parameter grid's growth, moves and browse
// strings, comments, viewing mode, and what EditScriptProperties returns.

#include "PropertiesProbe.h"
#include "dialogs/UnitBrowseType.h"
#include "support/ui/ScriptedPrompts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>

namespace {

// The browse string the Folder option produces, compared with row 1's hidden browse cell.
const QString Folder = QStringLiteral(".");

} // namespace

class TestProperties : public QObject {
    Q_OBJECT

private slots:
    void theControlsShowTheScript()
    {
        TPropertiesDialog dialog;
        QCOMPARE(dialog.Host.text(), QStringLiteral("ftp.example.org"));
        QCOMPARE(Find<QLineEdit>(dialog.Form, "EditDefaultUser")->text(), QStringLiteral("deploy"));
        QCOMPARE(dialog.Memo.toPlainText(), QStringLiteral("Publishes the build."));
        // GridRows joins all four columns, the hidden browse column included, so the notes row
        // shows five fields: its browse string itself holds a "|". The last row "|||" is the empty
        // row kept below the parameters.
        QCOMPARE(GridRows(dialog.Grid), (QStringList{"dir|Remote folder|/pub|", "src|Build folder|/out|.",
                                                     "notes|Notes|n.txt|Text|*.txt", "|||"}));
        QCOMPARE(dialog.Grid.Cell(0, 0), QStringLiteral("Name"));
        QCOMPARE(dialog.Grid.Cell(2, 0), QStringLiteral("Value"));
        QCOMPARE(dialog.List.count(), 3);
        QCOMPARE(dialog.List.item(0)->text(), QStringLiteral("CWD %%dir%%"));
        // The command editor stays hidden until a line is edited.
        QVERIFY(!dialog.Editor.isVisible());

        // Escape takes a typed cell back, leaving the dialog open.
        QLineEdit* cell = OpenCellEditor(dialog.Grid, TFormProperties::ValueCol, 1);
        // The keys go into the cell editor. Escape then restores the cell's earlier value and does
        // not close the dialog.
        QTest::keyClicks(cell, "/tmp");
        QTest::keyClick(cell, Qt::Key_Escape);
        QCOMPARE(dialog.Grid.Cell(TFormProperties::ValueCol, 1), QStringLiteral("/pub"));
        QVERIFY(dialog.Form.isVisible());

        // The browse string is never shown nor reached from the keyboard.
        QVERIFY(dialog.Grid.isColumnHidden(TFormProperties::BrowseCol));
        // The browse column is hidden, so Right from the value column has no column to go to and
        // stays there.
        QTest::keyClick(&dialog.Grid, Qt::Key_Right);
        QCOMPARE(dialog.Grid.Col(), int(TFormProperties::ValueCol));
    }

    void editScriptPropertiesReportsOnlyAConfirmedChange()
    {
        TPropertiesDialog shown;   // a script to edit; its own dialog stays aside
        shown.Form.hide();
        TFTPset& script = shown.Script;
        // The driver must exist before EditScriptProperties, which shows the dialog modally and
        // blocks. A dialog that was not driven only warns, so the returned value is still checked.
        const auto run = [&](const std::function<void(QDialog&)>& drive) {
            TModalDriver driver(QStringLiteral("FormProperties"), drive);
            const bool changed = EditScriptProperties(&script, true);
            if (!driver.Ran() || driver.TimedOut())
                qWarning("the Properties dialog was not driven to its end");
            return changed;
        };
        const auto click = [](QDialog& d, const char* name) { Find<QPushButton>(d, name)->click(); };

        // OK with nothing typed returns false and leaves the script unmodified.
        QVERIFY(!run([&](QDialog& d) { click(d, "ButtonOK"); }));
        QVERIFY(!script.IsModified());

        // Cancel discards the typed host.
        QVERIFY(!run([&](QDialog& d) {
            QTest::keyClicks(Find<QLineEdit>(d, "EditDefaultHost"), "x");
            click(d, "ButtonCancel");
        }));
        QCOMPARE(script.GetDefaultHost(), QStringLiteral("ftp.example.org"));
        QVERIFY(!script.IsModified());

        // A letter typed and taken back again is a change all the same.
        QVERIFY(run([&](QDialog& d) {
            QLineEdit* host = Find<QLineEdit>(d, "EditDefaultHost");
            QTest::keyClicks(host, "x");
            QTest::keyClick(host, Qt::Key_Backspace);
            click(d, "ButtonOK");
        }));
        // The host ends as it began, yet the script is marked modified. The parameters and
        // commands, ignore mark included, are written back unchanged.
        QVERIFY(script.IsModified());
        QCOMPARE(script.GetDefaultHost(), QStringLiteral("ftp.example.org"));
        QCOMPARE(Parameters(script).size(), 3);
        QCOMPARE(Commands(script), (QStringList{"CWD %%dir%%", "PUT a b [ignore]", "PWD"}));

        // A null script yields false.
        QVERIFY(!EditScriptProperties(nullptr, true));
    }

    void aLetterTypedAndDeletedInACellIsAChange()
    {
        TPropertiesDialog dialog;
        QLineEdit* cell = OpenCellEditor(dialog.Grid, TFormProperties::PromptCol, 2);
        QVERIFY(cell);
        // end(false) moves the caret to the end of the cell without selecting, so X is appended
        // and then removed.
        cell->end(false);
        QTest::keyClick(cell, Qt::Key_X);
        QTest::keyClick(cell, Qt::Key_Backspace);
        QVERIFY(dialog.Confirm());
        QVERIFY(dialog.Script.IsModified());
        QCOMPARE(Parameters(dialog.Script).at(1), QStringLiteral("src|Build folder|/out|."));
    }

    void parameterNamesMustBeUniqueAndStorable_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("message");
        const QString unique =
            QStringLiteral("Parameter names must be unique. Parameter %1 occurs more than once.");
        const QString unstorable = QStringLiteral("Parameter name \"%1\" cannot be kept in a script file: a "
                                                  "name must not hold \"=\", begin with \"[\", or begin or end "
                                                  "with a blank.");
        QTest::newRow("same name") << QStringList{"a", "dir", "dir"} << unique.arg("dir");
        // With b, a, b, a, b is the first name that has a later twin, and it is the one reported.
        QTest::newRow("first twin reported") << QStringList{"b", "a", "b", "a"} << unique.arg("b");
        // The script looks names up without regard to case and would merge them.
        QTest::newRow("case differs") << QStringList{"Dir", "dir"} << unique.arg("Dir");
        QTest::newRow("equals sign") << QStringList{"a=b"} << unstorable.arg("a=b");
        QTest::newRow("section bracket") << QStringList{"[a]"} << unstorable.arg("[a]");
        QTest::newRow("leading blank") << QStringList{" a"} << unstorable.arg(" a");
        QTest::newRow("trailing blank") << QStringList{"a "} << unstorable.arg("a ");
        // Inner blanks and brackets not at the start are allowed, so both names are kept.
        QTest::newRow("inner blank and brackets pass") << QStringList{"a b", "x[1]"} << QString();
    }

    void parameterNamesMustBeUniqueAndStorable()
    {
        QFETCH(QStringList, names);
        QFETCH(QString, message);
        TScriptedPrompts prompts;
        // Starts with no parameters and one command. Each name typed into a last row grows the
        // grid, so row i+1 always exists.
        TPropertiesDialog dialog([](TFTPset& s) { s.SetCommand(0, QStringLiteral("PWD"), false); });
        for (int i = 0; i < names.size(); ++i)
            QVERIFY(TypeIntoCell(dialog.Grid, TFormProperties::NameCol, i + 1, names[i]));

        const bool closed = dialog.Confirm();
        if (message.isEmpty()) {
            QVERIFY(closed);
            QCOMPARE(dialog.Script.ParameterCount(), names.size());
            QVERIFY(prompts.Asked().isEmpty());
            return;
        }
        // Refused, the dialog stays open behind one error box with an OK button. WriteBack has not
        // run, so the script still has no parameters.
        QVERIFY(!closed);
        QVERIFY(dialog.Form.isVisible());
        QCOMPARE(prompts.Asked().size(), 1);
        QCOMPARE(prompts.LastAsked().Text, message);
        QCOMPARE(prompts.LastAsked().Icon, TMsgIcon::Error);
        QCOMPARE(prompts.LastAsked().Buttons, TMsgButtons(TMsgButton::OK));
        QCOMPARE(dialog.Script.ParameterCount(), 0);

        // Cleared, the offending names no longer stand in the way.
        for (int row = 1; row <= names.size(); ++row)
            QVERIFY(TypeIntoCell(dialog.Grid, TFormProperties::NameCol, row, QString()));
        // Rows whose names are empty are dropped, so OK succeeds and no parameter is written.
        QVERIFY(dialog.Confirm());
        QCOMPARE(dialog.Script.ParameterCount(), 0);
    }

    void aNameInTheLastRowAddsARowAtOnce()
    {
        TPropertiesDialog dialog;
        // Five rows: the header, three parameters and the empty row.
        QCOMPARE(dialog.Grid.RowCount(), 5);
        QVERIFY(TypeIntoCell(dialog.Grid, TFormProperties::PromptCol, 4, QStringLiteral("Prompt first")));
        // A prompt in the empty last row adds no row. Only a name does.
        QCOMPARE(dialog.Grid.RowCount(), 5);
        QLineEdit* cell = OpenCellEditor(dialog.Grid, TFormProperties::NameCol, 4);
        QTest::keyClick(cell, Qt::Key_N);
        // The first key of a name adds row 5 at once, while the editor stays open on row 4.
        QCOMPARE(dialog.Grid.RowCount(), 6);
        QVERIFY(cell->isVisible());   // still typing in the same cell
        QTest::keyClicks(cell, "ew");
        QCOMPARE(dialog.Grid.RowCount(), 6);
        QVERIFY(TypeIntoCell(dialog.Grid, TFormProperties::ValueCol, 4, QStringLiteral("v")));

        QVERIFY(dialog.Confirm());
        // The prompt typed before the name is kept in the new parameter.
        QCOMPARE(Parameters(dialog.Script).last(), QStringLiteral("new|Prompt first|v|"));
    }

    void aClearedNameDropsItsParameter()
    {
        TPropertiesDialog dialog;
        // The src row has its name cleared, so OK drops that parameter together with its prompt,
        // value and browse string.
        QVERIFY(TypeIntoCell(dialog.Grid, TFormProperties::NameCol, 2, QString()));
        QVERIFY(dialog.Confirm());
        QCOMPARE(Parameters(dialog.Script),
                 (QStringList{"dir|Remote folder|/pub|", "notes|Notes|n.txt|Text|*.txt"}));
    }

    void movedRowsTakeTheirBrowseStrings()
    {
        TPropertiesDialog dialog;
        QLineEdit* cell = OpenCellEditor(dialog.Grid, TFormProperties::PromptCol, 1);
        // The editor is on row 1, so moving up is disabled.
        QVERIFY(!dialog.Action("ActionParameterMoveUp")->isEnabled());
        // Alt+Down from inside the editor moves dir to row 2. The current cell follows the row and
        // keeps the prompt column.
        QTest::keyClick(cell, Qt::Key_Down, Qt::AltModifier);
        QCOMPARE(dialog.Grid.Row(), 2);
        QCOMPARE(dialog.Grid.Col(), int(TFormProperties::PromptCol));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down, Qt::AltModifier);
        QCOMPARE(GridRows(dialog.Grid), (QStringList{"src|Build folder|/out|.", "notes|Notes|n.txt|Text|*.txt",
                                                     "dir|Remote folder|/pub|", "|||"}));
        // Past the last parameter: the empty row moves up and a new one follows.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down, Qt::AltModifier);
        QCOMPARE(GridRows(dialog.Grid), (QStringList{"src|Build folder|/out|.", "notes|Notes|n.txt|Text|*.txt",
                                                     "|||", "dir|Remote folder|/pub|", "|||"}));
        // Two Alt+Up presses bring dir back to row 2. After OK the parameters come out in that
        // order, each with its own browse string, and empty rows are not written.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up, Qt::AltModifier);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up, Qt::AltModifier);
        QCOMPARE(dialog.Grid.Row(), 2);

        QVERIFY(dialog.Confirm());
        QCOMPARE(Parameters(dialog.Script), (QStringList{"src|Build folder|/out|.", "dir|Remote folder|/pub|",
                                                         "notes|Notes|n.txt|Text|*.txt"}));
    }

    void theBrowserSetsTheRowsBrowseString()
    {
        TScriptedPrompts prompts;
        TPropertiesDialog dialog;
        QLineEdit* cell = OpenCellEditor(dialog.Grid, TFormProperties::NameCol, 1);
        // The Browser action is enabled while a parameter cell is being edited.
        QVERIFY(dialog.Action("ActionBrowserDetails")->isEnabled());
        {
            TModalDriver cancel(QStringLiteral("FormBrowseType"), [](QDialog& d) {
                Find<QRadioButton>(d, "RadioButtonFolder")->click();
                Find<QPushButton>(d, "ButtonCancel")->click();
            });
            QTest::keyClick(cell, Qt::Key_B, Qt::ControlModifier);
            QVERIFY(cancel.Ran());
        }
        // The cancelled Browse type dialog left nothing changed, so OK does not return an accepted
        // dialog. It is shown and activated again so the next keys reach it.
        QVERIFY(!dialog.Confirm());   // nothing changed yet
        dialog.Form.show();
        ActivateForKeys(dialog.Form);

        cell = OpenCellEditor(dialog.Grid, TFormProperties::ValueCol, 1);
        TModalDriver folder(QStringLiteral("FormBrowseType"), [](QDialog& d) {
            Find<QRadioButton>(d, "RadioButtonFolder")->click();
            Find<QPushButton>(d, "ButtonOK")->click();
        });
        QTest::keyClick(cell, Qt::Key_B, Qt::ControlModifier);
        QVERIFY(folder.Ran() && !folder.TimedOut());
        // Folder and OK put "." into row 1's hidden browse column, and OK on the Properties dialog
        // then writes it to the dir parameter.
        QCOMPARE(dialog.Grid.Cell(TFormProperties::BrowseCol, 1), Folder);
        QVERIFY(dialog.Confirm());
        QCOMPARE(Parameters(dialog.Script).first(), QStringLiteral("dir|Remote folder|/pub|."));
    }

    void commentLinesComeBackAsTheyWere_data()
    {
        QTest::addColumn<QStringList>("comments");
        QTest::newRow("none") << QStringList{};
        QTest::newRow("one empty line") << QStringList{""};
        QTest::newRow("empty last line") << QStringList{"a", ""};
        QTest::newRow("empty middle line") << QStringList{"a", "", "b"};
        // A 5000-character line checks that the memo neither wraps nor splits a long comment into
        // more lines.
        QTest::newRow("long line") << QStringList{QString(5000, u'w'), "end"};
    }

    void commentLinesComeBackAsTheyWere()
    {
        QFETCH(QStringList, comments);
        TPropertiesDialog dialog([&](TFTPset& s) {
            for (int i = 0; i < comments.size(); ++i)
                s.SetComment(i, comments[i]);
        });
        // A change to the host makes OK accept and write back. The comments then go through the
        // memo unchanged.
        QTest::keyClicks(&dialog.Host, "h");
        QVERIFY(dialog.Confirm());
        QStringList written;
        for (int i = 0; i < dialog.Script.CommentCount(); ++i)
            written << dialog.Script.GetComment(i);
        QCOMPARE(written, comments);
    }

    void typedCommentsEndWithTheirLastLine()
    {
        TPropertiesDialog dialog([](TFTPset&) {});
        dialog.Memo.setFocus();
        QTest::keyClicks(&dialog.Memo, "first");
        QTest::keyClick(&dialog.Memo, Qt::Key_Return);
        QTest::keyClick(&dialog.Memo, Qt::Key_Return);
        QTest::keyClicks(&dialog.Memo, "third");
        QTest::keyClick(&dialog.Memo, Qt::Key_Return);
        QVERIFY(dialog.Confirm());
        // "first", an empty line, "third" and a final Return give three comments. The Return after
        // the last line adds no fourth, empty one.
        QCOMPARE(dialog.Script.CommentCount(), 3);
        QCOMPARE(dialog.Script.GetComment(1), QString());
        QCOMPARE(dialog.Script.GetComment(2), QStringLiteral("third"));
    }

    // Chosen with the keyboard and the mouse as a user would; an unknown
    // word in the file stays as it is when nothing else changes it.
    void connectionSettings_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<int>("downPresses");
        QTest::addColumn<bool>("clickPassive");
        QTest::addColumn<QString>("after");
        QTest::addColumn<bool>("passive");
        // From "none", one Down gives "explicit" and two give "implicit". "sslv3" is no known
        // choice, and with no Down press it survives as it was while only the passive mode
        // changes.
        QTest::newRow("none to explicit, passive") << "none" << 1 << true << "explicit" << true;
        QTest::newRow("none to implicit") << "none" << 2 << false << "implicit" << false;
        QTest::newRow("an unknown word kept") << "sslv3" << 0 << true << "sslv3" << true;
    }
    void connectionSettings()
    {
        QFETCH(QString, before);
        QFETCH(int, downPresses);
        QFETCH(bool, clickPassive);
        TPropertiesDialog dialog([&](TFTPset& s) {
            FillSample(s);
            s.SetSecurity(before);
        });
        auto* combo = Find<QComboBox>(dialog.Form, "ComboSecurity");
        auto* check = Find<QCheckBox>(dialog.Form, "CheckPassive");
        // The combo's current data is the word from the file, even for a word it does not know.
        QCOMPARE(combo->currentData().toString(), before);
        QVERIFY(!check->isChecked());
        combo->setFocus(Qt::TabFocusReason);
        for (int i = 0; i < downPresses; ++i)
            QTest::keyClick(combo, Qt::Key_Down);
        if (clickPassive)
            QTest::mouseClick(check, Qt::LeftButton, {}, QPoint(4, check->height() / 2));

        QVERIFY(dialog.Confirm());
        QTEST(dialog.Script.GetSecurity(), "after");
        QTEST(dialog.Script.GetPassive(), "passive");
    }

    // SFTP chosen with the keyboard: security and passive mode no longer
    // apply and are shown so; the script says SFTP after OK.
    void protocolChoice()
    {
        TPropertiesDialog dialog(FillSample);
        auto* protocol = Find<QComboBox>(dialog.Form, "ComboProtocol");
        // Alt+R moves the focus to the protocol combo. One Down then picks the entry the script
        // stores as "sftp".
        QTest::keyClick(&dialog.Form, Qt::Key_R, Qt::AltModifier);
        QCOMPARE(QApplication::focusWidget(), protocol);
        QTest::keyClick(protocol, Qt::Key_Down);
        QVERIFY(!Find<QComboBox>(dialog.Form, "ComboSecurity")->isEnabled());
        QCOMPARE(Find<QCheckBox>(dialog.Form, "CheckPassive")->toolTip(), QStringLiteral("Does not apply to SFTP"));
        QVERIFY(dialog.Confirm());
        QCOMPARE(dialog.Script.GetProtocol(), QStringLiteral("sftp"));
    }

    void viewingModeLeavesOnlyHostAndUserOpen()
    {
        TScriptedPrompts prompts;
        TPropertiesDialog dialog(FillSample, false);
        QVERIFY(!OpenCellEditor(dialog.Grid, TFormProperties::NameCol, 1));
        // Alt+Down on the grid moves no row, as the Parameters comparison after OK confirms.
        QTest::keyClick(&dialog.Grid, Qt::Key_Down, Qt::AltModifier);
        QVERIFY(dialog.Memo.isReadOnly());
        QTest::keyClicks(&dialog.Memo, "typed");
        QVERIFY(!Find<QComboBox>(dialog.Form, "ComboSecurity")->isEnabled());
        QVERIFY(!Find<QCheckBox>(dialog.Form, "CheckPassive")->isEnabled());
        QCOMPARE(dialog.Form.windowTitle(), QStringLiteral("Properties - Read only"));
        // The read-only memo has its Base colour set to the Button colour, so it is drawn greyed.
        QCOMPARE(dialog.Memo.palette().color(QPalette::Base), dialog.Memo.palette().color(QPalette::Button));

        // Commands can be shown, not changed.
        QCOMPARE(dialog.Action("MenuItemEditCommand")->text(), QStringLiteral("&Show"));
        dialog.KeyOnLine(1, Qt::Key_Delete);
        dialog.KeyOnLine(1, Qt::Key_Insert);
        dialog.KeyOnLine(1, Qt::Key_Up, Qt::AltModifier);
        dialog.KeyOnLine(1, Qt::Key_I, Qt::ControlModifier);
        dialog.KeyOnLine(1, Qt::Key_F2);
        QVERIFY(dialog.Editor.isVisible() && dialog.Editor.isReadOnly());
        QTest::keyClick(&dialog.Editor, Qt::Key_End);
        // setText gets past the read-only flag, but Return only closes the editor. The command
        // list after OK shows that nothing was stored.
        dialog.Editor.setText(QStringLiteral("DELE *"));
        QTest::keyClick(&dialog.Editor, Qt::Key_Return);
        QVERIFY(!dialog.Editor.isVisible());

        // The Browser shows the string without letting it change.
        OpenCellEditor(dialog.Grid, TFormProperties::NameCol, 2);
        // File is disabled, so the click leaves the option as it was, and OK returns the string
        // unchanged.
        TModalDriver browse(QStringLiteral("FormBrowseType"), [](QDialog& d) {
            QVERIFY(!Find<QRadioButton>(d, "RadioButtonFile")->isEnabled());
            Find<QRadioButton>(d, "RadioButtonFile")->click();
            Find<QPushButton>(d, "ButtonOK")->click();
        });
        QTest::keyClick(&dialog.Grid, Qt::Key_B, Qt::ControlModifier);
        QVERIFY(browse.Ran());

        // Host is still editable in viewing mode. Adding "2" gives OK a change to accept, while
        // parameters, commands and comment stay as they were.
        QTest::keyClicks(&dialog.Host, "2");
        QVERIFY(dialog.Confirm());
        QCOMPARE(dialog.Script.GetDefaultHost(), QStringLiteral("ftp.example.org2"));
        QCOMPARE(Parameters(dialog.Script), (QStringList{"dir|Remote folder|/pub|", "src|Build folder|/out|.",
                                                         "notes|Notes|n.txt|Text|*.txt"}));
        QCOMPARE(Commands(dialog.Script), (QStringList{"CWD %%dir%%", "PUT a b [ignore]", "PWD"}));
        QCOMPARE(dialog.Script.GetComment(0), QStringLiteral("Publishes the build."));
        QVERIFY(prompts.Asked().isEmpty());
    }

    void tabWalksTheControlsInOrder()
    {
        TPropertiesDialog dialog;
        dialog.Host.setFocus();
        QStringList visited;
        // Nine Tab steps starting from the host field, one for each control in the expected order.
        for (int i = 0; i < 9; ++i) {
            // Tab walks the grid's cells; Ctrl+Tab leaves it.
            QWidget* from = QApplication::focusWidget();
            // Inside the grid, Tab moves between cells, so Ctrl+Tab is needed to step past it.
            QTest::keyClick(from, Qt::Key_Tab,
                            dialog.Grid.isAncestorOf(from) ? Qt::ControlModifier : Qt::NoModifier);
            QWidget* focus = QApplication::focusWidget();
            // The grid opens a cell's editor as it takes the focus.
            visited << (dialog.Grid.isAncestorOf(focus) ? dialog.Grid.objectName() : focus->objectName());
        }
        QCOMPARE(visited, (QStringList{"EditDefaultUser", "ComboSecurity", "CheckPassive", "ComboProtocol",
                                       "StringGridParameters", "ListBoxCommands", "MemoComments", "ButtonOK",
                                       "ButtonCancel"}));
    }
};

QTEST_MAIN(TestProperties)
#include "tst_properties.moc"
