// The command list of the Properties dialog: its menu rules and shortcuts,
// the in-place editor's Enter, Escape and focus rules, ignore marks, and the
// editor's insert menu with the stored commands of the registry store.

#include "PropertiesProbe.h"
#include "dialogs/HelperCommands.h"
#include "platform/Registry.h"
#include "support/ui/ScriptedPrompts.h"
#include "support/ui/TempXdg.h"

namespace {

// The menu entries in menu order, as "+" for available and "-" for not, and
// "v" for the ticked Ignore error.
QString MenuState(const TPropertiesDialog& dialog)
{
    // Builds a string like "+++-++" for the first sample line: one sign for each of the six
    // entries in the loop's order, then "v" only when Ignore error is ticked.
    QString state;
    // This order has to match the expected strings in theMenuFollowsTheSelection_data, because the
    // comparison is position by position.
    for (const char* name : {"MenuItemAddCommand", "MenuItemRemoveCommand", "MenuItemEditCommand",
                             "MenuItemMoveCommandUp", "MenuItemMoveCommandDown",
                             "MenuItemIgnoreCommandError"}) {
        const QAction* item = dialog.Action(name);
        state += item->isEnabled() ? u'+' : u'-';
    }
    // The tick is added after the six signs, so a ticked state is seven characters long, as in
    // "++++++v".
    if (dialog.Action("MenuItemIgnoreCommandError")->isChecked())
        state += u'v';
    return state;
}

void WriteHelperCommands(const TTempXdg& xdg, const QStringList& values)
{
    // The settings key comes first and the values follow it, so an empty values list writes the
    // key with no values.
    xdg.WriteUserSettings(QStringList{TTempXdg::SettingsKey(QStringLiteral("HelperCommands"))} + values);
}

} // namespace

class TestPropertiesCommands : public QObject {
    Q_OBJECT

private slots:
    void theMenuFollowsTheSelection_data()
    {
        QTest::addColumn<bool>("allowChange");
        QTest::addColumn<int>("selected");
        QTest::addColumn<QString>("state");
        // Rows of the sample list: nothing selected allows only Add; row 0 cannot move up and row
        // 2 cannot move down; row 1 carries the sample's ignore mark.
        QTest::newRow("nothing selected") << true << -1 << "+-----";
        QTest::newRow("first") << true << 0 << "+++-++";
        QTest::newRow("marked middle") << true << 1 << "++++++v";
        QTest::newRow("last") << true << 2 << "++++-+";
        // When viewing only, every entry is off except Edit, which the menu then labels "&Show".
        // It stays off when nothing is selected.
        QTest::newRow("viewing, nothing selected") << false << -1 << "------";
        QTest::newRow("viewing, marked middle") << false << 1 << "--+---v";
    }

    void theMenuFollowsTheSelection()
    {
        QFETCH(bool, allowChange);
        QFETCH(int, selected);
        QFETCH(QString, state);
        TPropertiesDialog dialog(FillSample, allowChange);
        if (selected >= 0)
            dialog.List.setCurrentRow(selected);
        QMenu* menu = OpenContextMenu(dialog.List, "PopupMenuCommands");
        QVERIFY(menu);
        QCOMPARE(MenuState(dialog), state);
        // Separators are listed as "-". The Edit entry's text depends on whether the dialog allows
        // changes.
        QCOMPARE(MenuTexts(*menu), (QStringList{"&Add", "&Remove", allowChange ? "&Edit" : "&Show", "-",
                                                "Move &up", "Move &down", "-", "&Ignore error"}));
        menu->close();
    }

    void shortcutsActOnTheSelectedLine()
    {
        TPropertiesDialog dialog;
        dialog.KeyOnLine(1, Qt::Key_Up, Qt::AltModifier);
        QCOMPARE(dialog.List.currentRow(), 0);
        QTest::keyClick(&dialog.List, Qt::Key_I, Qt::ControlModifier);   // the moved line's mark goes off
        dialog.KeyOnLine(2, Qt::Key_I, Qt::ControlModifier);
        dialog.KeyOnLine(1, Qt::Key_Down, Qt::AltModifier);
        QCOMPARE(dialog.List.currentRow(), 2);
        dialog.KeyOnLine(0, Qt::Key_Delete);
        QCOMPARE(dialog.List.currentRow(), 0);

        // Keys typed elsewhere are the other controls' own.
        dialog.Memo.setFocus();
        // Delete and Alt+Up in the memo must leave the list alone, so it still has two lines.
        QTest::keyClick(&dialog.Memo, Qt::Key_Delete);
        QTest::keyClick(&dialog.Memo, Qt::Key_Up, Qt::AltModifier);
        QCOMPARE(dialog.List.count(), 2);

        QVERIFY(dialog.Confirm());
        QCOMPARE(Commands(dialog.Script), (QStringList{"PWD [ignore]", "CWD %%dir%%"}));
    }

    void anAddedCommandLeftEmptyIsRemoved_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("clickAway");   // else Escape
        // Each way leaves the new line empty. Escape drops typed text, and a line of blanks counts
        // as empty.
        QTest::newRow("typed, then Escape") << QStringLiteral("MKD new") << false;
        QTest::newRow("nothing typed, Escape") << QString() << false;
        QTest::newRow("blanks typed, clicked away") << QStringLiteral("  ") << true;
    }

    void anAddedCommandLeftEmptyIsRemoved()
    {
        QFETCH(QString, typed);
        QFETCH(bool, clickAway);
        TPropertiesDialog dialog;
        // Insert appends the new line after the three sample lines and puts the focus in the
        // editor.
        dialog.KeyOnLine(0, Qt::Key_Insert);
        QCOMPARE(dialog.List.count(), 4);
        QCOMPARE(dialog.List.currentRow(), 3);
        QVERIFY(dialog.Editor.hasFocus());
        QTest::keyClicks(&dialog.Editor, typed);
        if (clickAway)
            QTest::mouseClick(dialog.Memo.viewport(), Qt::LeftButton);
        else
            QTest::keyClick(&dialog.Editor, Qt::Key_Escape);
        QVERIFY(dialog.Form.isVisible());   // Escape was the editor's, not Cancel's
        QVERIFY(!dialog.Editor.isVisible());
        QCOMPARE(dialog.List.count(), 3);
        // Adding a line and having it removed again does not mark the form as changed.
        QVERIFY(!dialog.Form.Changed());

        // The next line added, and kept, is a change with a mark of its own.
        dialog.KeyOnLine(0, Qt::Key_Insert);
        QTest::keyClicks(&dialog.Editor, "MKD kept");
        QTest::keyClick(&dialog.Editor, Qt::Key_Return);
        QVERIFY(dialog.Confirm());
        // The kept line goes last and is not marked, even though an earlier line is.
        QCOMPARE(Commands(dialog.Script), (QStringList{"CWD %%dir%%", "PUT a b [ignore]", "PWD", "MKD kept"}));
    }

    void enterKeepsTheEditEscapeDropsIt()
    {
        TPropertiesDialog dialog;
        auto* ok = Find<QPushButton>(dialog.Form, "ButtonOK");
        QVERIFY(ok->isDefault());
        // F2 opens the editor and takes the default off OK, so that Enter reaches the editor.
        dialog.KeyOnLine(2, Qt::Key_F2);
        QVERIFY(dialog.Editor.isVisible());
        QCOMPARE(dialog.Editor.text(), QStringLiteral("PWD"));
        QVERIFY(!ok->isDefault());
        // The editor must lie over the list's viewport. Both are compared in the form's
        // coordinates.
        QVERIFY(dialog.Editor.geometry().intersects(
            QRect(dialog.List.viewport()->mapTo(&dialog.Form, QPoint()), dialog.List.viewport()->size())));
        // Typing replaces all of "PWD", so the editor opens with its text selected.
        QTest::keyClicks(&dialog.Editor, "SYST");
        QTest::keyClick(&dialog.Editor, Qt::Key_Return);
        QVERIFY(dialog.Form.isVisible());   // Enter was the editor's, not OK's
        QCOMPARE(dialog.List.item(2)->text(), QStringLiteral("SYST"));
        QVERIFY(ok->isDefault());
        // Confirming returns the default to OK and the focus to the list.
        QVERIFY(dialog.List.hasFocus());

        const QPoint firstLine = dialog.List.visualItemRect(dialog.List.item(0)).center();
        QTest::mouseClick(dialog.List.viewport(), Qt::LeftButton, {}, firstLine);
        // A double-click on a line also opens the editor.
        QTest::mouseDClick(dialog.List.viewport(), Qt::LeftButton, {}, firstLine);
        QVERIFY(dialog.Editor.isVisible());
        QTest::keyClicks(&dialog.Editor, "NOOP");
        QTest::keyClick(&dialog.Editor, Qt::Key_Escape);
        // Escape restores the text that the line had before editing.
        QCOMPARE(dialog.List.item(0)->text(), QStringLiteral("CWD %%dir%%"));

        // Escape and Enter go back to Cancel and OK.
        QTest::keyClick(&dialog.List, Qt::Key_Return);
        QVERIFY(!dialog.Form.isVisible());
        // With no editor open, Enter on the list accepts the dialog.
        QCOMPARE(dialog.Form.result(), int(QDialog::Accepted));
    }

    void leavingTheEditorKeepsTheEdit()
    {
        TPropertiesDialog dialog;
        dialog.KeyOnLine(1, Qt::Key_F2);
        // End moves past the selected text, so ".bak" is appended rather than replacing it.
        QTest::keyClick(&dialog.Editor, Qt::Key_End);
        QTest::keyClicks(&dialog.Editor, ".bak");
        // The insert menu takes the focus only for a while.
        QMenu* menu = OpenContextMenu(dialog.Editor, "PopupMenuCommandEdit");
        QVERIFY(menu);
        menu->close();
        QVERIFY(dialog.Editor.isVisible());

        // Clicking elsewhere commits the edit, and the focus stays where the click landed.
        QTest::mouseClick(dialog.Memo.viewport(), Qt::LeftButton);
        QVERIFY(!dialog.Editor.isVisible());
        QVERIFY(dialog.Memo.hasFocus());   // where the user clicked
        QCOMPARE(dialog.List.item(1)->text(), QStringLiteral("PUT a b.bak"));

        QVERIFY(dialog.Confirm());
        // The edited line keeps its ignore mark when saved.
        QCOMPARE(Commands(dialog.Script).at(1), QStringLiteral("PUT a b.bak [ignore]"));
    }

    void theIgnoreMarkToggles()
    {
        TPropertiesDialog dialog;
        dialog.KeyOnLine(0, Qt::Key_I, Qt::ControlModifier);
        QVERIFY(dialog.Action("MenuItemIgnoreCommandError")->isChecked());
        dialog.KeyOnLine(1, Qt::Key_I, Qt::ControlModifier);
        dialog.KeyOnLine(2, Qt::Key_I, Qt::ControlModifier);
        dialog.KeyOnLine(2, Qt::Key_I, Qt::ControlModifier);
        QVERIFY(!dialog.Action("MenuItemIgnoreCommandError")->isChecked());
        QCOMPARE(dialog.List.item(0)->text(), QStringLiteral("CWD %%dir%%"));   // the list shows no mark

        QVERIFY(dialog.Confirm());
        QCOMPARE(Commands(dialog.Script), (QStringList{"CWD %%dir%% [ignore]", "PUT a b", "PWD"}));
    }

    void theInsertMenuOffersParametersAndStoredCommands()
    {
        TTempXdg xdg;
        // Only the two string values appear in the menu; the dword value is left out. The "&" in a
        // name is doubled so it shows literally rather than as a mnemonic.
        WriteHelperCommands(xdg, {"\"List & count\"=\"LIST -a\"", "\"Count\"=dword:00000003",
                                  "\"Binary mode\"=\"TYPE I\""});
        TPropertiesDialog dialog;
        // Unsaved grid edits count: one name typed, one prompt cleared.
        QVERIFY(TypeIntoCell(dialog.Grid, TFormProperties::NameCol, 4, QStringLiteral("log")));
        QVERIFY(TypeIntoCell(dialog.Grid, TFormProperties::PromptCol, 2, QString()));

        dialog.KeyOnLine(0, Qt::Key_F2);
        // Position 4 is just after "CWD ", so the built-in entry is inserted there, before
        // "%%dir%%".
        dialog.Editor.setCursorPosition(4);
        QMenu* menu = OpenContextMenu(dialog.Editor, "PopupMenuCommandEdit");
        QVERIFY(menu);
        QCOMPARE(MenuTexts(*menu), (QStringList{"Remote folder", "%%src%%", "Notes", "%%log%%", "-",
                                                "Folder of current script file", "-", "List && count",
                                                "Binary mode"}));
        ClickEntry(*menu, MenuEntry(*menu, QStringLiteral("Folder of current script file")));
        QCOMPARE(dialog.Editor.text(), QStringLiteral("CWD %%fileflr%%%%dir%%"));
        QVERIFY(dialog.Editor.isVisible());

        // Selects the 11 characters of "%%fileflr%%" starting at 4. The Notes entry replaces the
        // selection with "%%notes%%".
        dialog.Editor.setSelection(4, 11);
        menu = OpenContextMenu(dialog.Editor, "PopupMenuCommandEdit");
        ClickEntry(*menu, MenuEntry(*menu, QStringLiteral("Notes")));
        QCOMPARE(dialog.Editor.text(), QStringLiteral("CWD %%notes%%%%dir%%"));

        menu = OpenContextMenu(dialog.Editor, "PopupMenuCommandEdit");
        // A stored command replaces the editor's whole text with its value, and the editor stays
        // open until Enter.
        ClickEntry(*menu, MenuEntry(*menu, QStringLiteral("Binary mode")));
        QCOMPARE(dialog.Editor.text(), QStringLiteral("TYPE I"));
        QTest::keyClick(&dialog.Editor, Qt::Key_Return);
        QCOMPARE(dialog.List.item(0)->text(), QStringLiteral("TYPE I"));
    }

    void withoutStoredCommandsTheMenuEndsAfterTheBuiltIns()
    {
        TTempXdg xdg;
        TPropertiesDialog dialog([](TFTPset& s) { s.SetCommand(0, QStringLiteral("PWD"), false); });
        dialog.KeyOnLine(0, Qt::Key_F2);
        QMenu* menu = OpenContextMenu(dialog.Editor, "PopupMenuCommandEdit");
        QVERIFY(menu);
        // With no parameters and no stored commands, the menu still starts with a separator before
        // the built-in entry.
        QCOMPARE(MenuTexts(*menu), (QStringList{"-", "Folder of current script file"}));
        menu->close();
        // Building the menu only reads the store and does not create the key.
        QVERIFY(!TRegistry().KeyExists(QLatin1String(HelperCommandsKey)));   // never created

        WriteHelperCommands(xdg, {});
        // The fallback holds one entry, so a size of 0 shows that an existing empty key reads as
        // an empty list, not as no value.
        QCOMPARE(ReadHelperCommands().value_or(QList<THelperCommand>{{"missing", ""}}).size(), 0);
    }
};

// The .moc include is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestPropertiesCommands)
#include "tst_propertiescommands.moc"
