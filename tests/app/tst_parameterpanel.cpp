// The parameter panel: its rows, their tags and places, the box's height, the
// browse buttons and the values that reach the document.

#include "MainWindowProbe.h"
#include "runlog/Common.h"
#include "runlog/RunLog.h"
#include "support/ui/ModalDriver.h"
#include "support/ui/ScriptedPrompts.h"
#include "support/ui/TempXdg.h"
#include "widgetbase/ControlProperties.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>

namespace {

// Name, prompt, value and browse string of one parameter, in the order SetParameter takes them. An
// empty browse string gives no button, "." gives a folder browser, and any other string is used
// for the file browser.
struct TParam {
    QString Name, Prompt, Value, Browse;
};

// Each call writes the same "params.ftp" in the folder, so a later call replaces an earlier
// script. The single PUT command refers to %%file%%.
QString WriteParameterScript(const QString& folder, const QList<TParam>& parameters)
{
    const QString path = folder + QStringLiteral("/params.ftp");
    WriteScript(path, [&](TFTPset& s) {
        s.SetCommand(0, QStringLiteral("PUT %%file%% x"), false);
        for (const TParam& p : parameters)
            s.SetParameter(p.Name, p.Prompt, p.Value, p.Browse);
    });
    return path;
}

// Only the third parameter has a browse string, so this script yields three label/field pairs and
// one button: seven controls. The second parameter is wholly empty.
const QList<TParam> ThreeParameters = {
    {"dir", "Remote folder", "/pub", ""},
    {"who", "", "", ""},
    {"file", "File to upload", "/data/in/report.csv", "CSV files (*.csv)|*.csv"},
};

// A button's tag is the 1-based row of its field. This returns null when that row has no button.
QPushButton* BrowseButton(const TFormMain& window, int tag)
{
    for (QWidget* control : ParameterControls(window))
        if (auto* button = qobject_cast<QPushButton*>(control); button && TagOf(button) == tag)
            return button;
    return nullptr;
}

// Fields are tagged with their 1-based row. Labels carry tag 0, so they never match.
QLineEdit* Field(const TFormMain& window, int tag)
{
    for (QWidget* control : ParameterControls(window))
        if (auto* field = qobject_cast<QLineEdit*>(control); field && TagOf(field) == tag)
            return field;
    return nullptr;
}

// The next control that the Tab key moves to.
QWidget* NextTabStop(QWidget* from)
{
    // Follows the focus chain, skipping widgets that take no Tab focus or are hidden in the
    // window. It stops back at from if no other stop exists.
    QWidget* next = from->nextInFocusChain();
    while (next != from && !(next->focusPolicy() & Qt::TabFocus && next->isVisibleTo(from->window())))
        next = next->nextInFocusChain();
    return next;
}

} // namespace

class TestParameterPanel : public QObject {
    Q_OBJECT

private slots:
    void rowsFollowTheParameters()
    {
        TTempXdg xdg;
        TScriptedPrompts prompts;
        TFormMain window(ProgramIn(xdg.Root()));
        window.show();
        window.OpenFile(WriteParameterScript(xdg.Root(), ThreeParameters));

        // Controls come as label, field for each row, then the button after the last field.
        const QList<QWidget*> controls = ParameterControls(window);
        QCOMPARE(controls.size(), 7);   // label, field for each; one button
        const QLineEdit* host = Edit(window, "EditHost");
        const QLabel* hostLabel = Find<QLabel>(window, "LabelHost");
        for (int i = 0; i < 3; ++i) {
            auto* label = qobject_cast<QLabel*>(controls[2 * i]);
            auto* field = qobject_cast<QLineEdit*>(controls[2 * i + 1]);
            QVERIFY(label && field);
            QCOMPARE(TagOf(label), 0);
            QCOMPARE(TagOf(field), i + 1);
            QCOMPARE(label->text().remove(u'&'), ThreeParameters[i].Prompt);
            QCOMPARE(field->text(), ThreeParameters[i].Value);
            // Rows are 26 pixels apart, and each label sits 4 pixels below its field's top, in
            // line with the host label. For example, the third row has its field at y 52 and its
            // label at y 56.
            QCOMPARE(label->pos(), QPoint(hostLabel->x(), 26 * i + 4));
            QCOMPARE(field->geometry(), QRect(host->x(), 26 * i, host->width(), host->height()));
        }
        auto* button = qobject_cast<QPushButton*>(controls[6]);
        QVERIFY(button);
        QCOMPARE(button->text(), QStringLiteral("..."));
        QCOMPARE(TagOf(button), 3);
        // The button sits 2 pixels right of its field, is 18 pixels wide and as tall as the host
        // field, at the third row's y of 52.
        QCOMPARE(button->geometry(), QRect(host->x() + host->width() + 2, 52, 18, host->height()));

        // Three rows, the last with a button: 26 x 2 + 21 + 1.
        QCOMPARE(Find<QScrollArea>(window, "ScrollBoxParameters")->height(), 74);
        // The script carries no instructions, so the memo stays empty.
        QCOMPARE(Find<QPlainTextEdit>(window, "MemoInstructions")->toPlainText(), QString());
    }

    void emptyPanelKeepsTheSplittersMinimum()
    {
        TTempXdg xdg;
        TScriptedPrompts prompts;
        TFormMain window(ProgramIn(xdg.Root()));
        window.show();
        window.OpenFile(WriteParameterScript(xdg.Root(), {}));
        QVERIFY(ParameterControls(window).isEmpty());
        // With no rows, the box keeps a height of 30 instead of collapsing.
        QCOMPARE(Find<QScrollArea>(window, "ScrollBoxParameters")->height(), 30);
    }

    void manyParametersGrowTheBoxOnlyAsFarAsThereIsRoom()
    {
        TTempXdg xdg;
        TScriptedPrompts prompts;
        QList<TParam> many;
        for (int i = 0; i < 30; ++i)
            many.append({QStringLiteral("p%1").arg(i), QStringLiteral("Value %1").arg(i), QString(), QString()});
        TFormMain window(ProgramIn(xdg.Root()));
        window.show();
        window.OpenFile(WriteParameterScript(xdg.Root(), many));

        auto* box = Find<QScrollArea>(window, "ScrollBoxParameters");
        // 433 by 427 is the size the window opens at; it is reused at the end of the twelve-row
        // test.
        QCOMPARE(window.size(), QSize(433, 427));   // the window does not grow
        // 26 x 29 + 21 + 1 = 774 is what all 30 rows would need. The box stays below that, while
        // growing past its minimum, and scrolls.
        QVERIFY(box->height() < 26 * 29 + 21 + 1);
        QVERIFY(box->height() > 90);
        QVERIFY(box->verticalScrollBar()->maximum() > 0);

        // A taller window leaves more room; a script with fewer rows shrinks
        // the box and leaves nothing to scroll.
        window.resize(433, 700);
        QVERIFY(box->height() > 300);
        window.OpenFile(WriteParameterScript(xdg.Root(), {ThreeParameters.first()}));
        // One row without a button would need 21 + 1 = 22, which is under the minimum, so the box
        // drops to 30.
        QCOMPARE(box->height(), 30);
        // Events are processed so the scroll bar's range follows the new layout before it is read.
        QCoreApplication::processEvents();
        QCOMPARE(box->verticalScrollBar()->maximum(), 0);
    }

    void theKeyboardReachesEveryField()
    {
        TTempXdg xdg;
        TScriptedPrompts prompts;
        const QString path = WriteParameterScript(xdg.Root(), ThreeParameters);
        TFormMain window(ProgramIn(xdg.Root(), {path}));
        window.show();
        QVERIFY(ActivateForKeys(window));
        QCOMPARE(QApplication::focusWidget(), Edit(window, "EditHost"));   // the first empty field

        // Alt and a prompt's free letter: "F" is the File menu's, so "i".
        QCOMPARE(Find<QLabel>(window, "LabelHost")->text(), QStringLiteral("H&ost"));
        QTest::keyClick(&window, Qt::Key_I, Qt::AltModifier);
        QCOMPARE(QApplication::focusWidget(), Field(window, 3));
        // Accessible names come from the prompts, and the button's name prefixes "Browse for ".
        QCOMPARE(Field(window, 3)->accessibleName(), QStringLiteral("File to upload"));
        QCOMPARE(BrowseButton(window, 3)->accessibleName(), QStringLiteral("Browse for File to upload"));
        // "H&ost" makes Alt+O go back to the host field.
        QTest::keyClick(&window, Qt::Key_O, Qt::AltModifier);
        QCOMPARE(QApplication::focusWidget(), Edit(window, "EditHost"));

        // Enter in the password runs the script (here to a port nobody serves).
        QTest::keyClicks(Edit(window, "EditHost"), "127.0.0.1:1");
        QTest::keyClick(&window, Qt::Key_U, Qt::AltModifier);
        QTest::keyClicks(QApplication::focusWidget(), "me");
        QTest::keyClick(&window, Qt::Key_P, Qt::AltModifier);
        QTest::keyClicks(QApplication::focusWidget(), "secret");
        // Port 1 on the loopback address has no server, so the run fails and the log records the
        // failed connection.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QVERIFY(FormLog() && FormLog()->Lines().join('\n').contains("Could not connect to 127.0.0.1"));
        FreeRunLog();

        // Ctrl+Q closes the window.
        QTest::keyClick(&window, Qt::Key_Q, Qt::ControlModifier);
        QVERIFY(!window.isVisible());
    }

    void twelveParametersFitTheWindowAtEverySize()
    {
        TTempXdg xdg;
        TScriptedPrompts prompts;
        const QString longPrompt = QStringLiteral("Folder on the server that receives the nightly reports");
        QList<TParam> twelve;
        for (int i = 0; i < 12; ++i)
            twelve.append({QStringLiteral("p%1").arg(i), i == 3 ? longPrompt : QStringLiteral("Value %1").arg(i),
                           QString(), i == 11 ? QStringLiteral(".") : QString()});
        TFormMain window(ProgramIn(xdg.Root()));
        window.show();
        window.OpenFile(WriteParameterScript(xdg.Root(), twelve));
        auto* box = Find<QScrollArea>(window, "ScrollBoxParameters");
        auto* memo = Find<QPlainTextEdit>(window, "MemoInstructions");
        const QLineEdit* host = Edit(window, "EditHost");

        // The last row is reached with Tab and shown whole, inside the window.
        const auto checkFits = [&](const char* size) {
            QCoreApplication::processEvents();
            QVERIFY2(memo->height() >= 3 * memo->fontMetrics().lineSpacing(), size);
            QVERIFY2(box->geometry().bottom() < Find<QWidget>(window, "SplitterMain")->y(), size);
            QVERIFY2(box->verticalScrollBar()->maximum() > 0, size);
            QLineEdit* last = Field(window, 12);
            Field(window, 1)->setFocus();
            for (int i = 0; i < 11; ++i)
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), last);
            const QRect shown(last->mapTo(box->viewport(), QPoint()), last->size());
            QVERIFY2(box->viewport()->rect().contains(shown), size);
            QCOMPARE(last->x() + last->width(), host->x() + host->width());
            QCOMPARE(BrowseButton(window, 12)->x(), last->x() + last->width() + 2);
        };
        checkFits("as opened");
        // QVERIFY2 inside the lambda only returns from the lambda, so the failure is checked here
        // to stop the test.
        if (QTest::currentTestFailed())
            return;
        window.resize(800, 1000);
        // The host field widens by the window's gain: 163 + 367 = 530.
        QCOMPARE(host->width(), 163 + 800 - 433);
        window.resize(433, 427);
        checkFits("enlarged, then shrunk");
        if (QTest::currentTestFailed())
            return;
        // Shrinking back returns the host to 163, and checkFits shows the parameter fields follow
        // it.
        QCOMPARE(host->width(), 163);

        auto* label = qobject_cast<QLabel*>(ParameterControls(window)[6]);
        // The long prompt is cut to fit, keeps its whole text in the tool tip, and ends before the
        // fields begin.
        QVERIFY(label->text() != longPrompt);
        QCOMPARE(label->toolTip(), longPrompt);
        QVERIFY(label->x() + label->width() < host->x());
    }

    void newLeavesNothingToScroll()
    {
        TTempXdg xdg;
        TScriptedPrompts prompts;
        xdg.WriteUserSettings({TTempXdg::SettingsKey(QStringLiteral("Settings")),
                               QStringLiteral("\"AllowChange\"=dword:00000001")});
        QList<TParam> many;
        for (int i = 0; i < 30; ++i)
            many.append({QStringLiteral("p%1").arg(i), QString(), QString(), QString()});
        TFormMain window(ProgramIn(xdg.Root()));
        window.show();
        window.OpenFile(WriteParameterScript(xdg.Root(), many));
        auto* box = Find<QScrollArea>(window, "ScrollBoxParameters");
        // The height before New, which New must keep.
        const int height = box->height();
        Action(window, "FileNew")->trigger();
        QCoreApplication::processEvents();
        QCOMPARE(box->height(), height);
        // New removes the rows, so nothing is left to scroll even though the box keeps its height.
        QCOMPARE(box->verticalScrollBar()->maximum(), 0);
    }

    void newKeepsTheBoxHeightUntilTheNextFit()
    {
        TTempXdg xdg;
        TScriptedPrompts prompts;
        xdg.WriteUserSettings({TTempXdg::SettingsKey(QStringLiteral("Settings")),
                               QStringLiteral("\"AllowChange\"=dword:00000001")});
        TFormMain window(ProgramIn(xdg.Root()));
        window.show();
        window.OpenFile(WriteParameterScript(xdg.Root(), ThreeParameters));
        Action(window, "FileNew")->trigger();
        QVERIFY(ParameterControls(window).isEmpty());
        // 74 is the height the three rows set; after New the box keeps it, since no new fit has
        // run.
        QCOMPARE(Find<QScrollArea>(window, "ScrollBoxParameters")->height(), 74);
    }

    void typedValuesReachTheDocumentWithoutModifyingIt()
    {
        TTempXdg xdg;
        TScriptedPrompts prompts;
        TFormMain window(ProgramIn(xdg.Root()));
        window.show();
        window.OpenFile(WriteParameterScript(xdg.Root(), ThreeParameters));

        QLineEdit* who = Field(window, 2);
        QTest::keyClicks(who, "anna");
        // Field tags start at 1 while parameter values start at 0, so field 2 is value 1.
        QCOMPARE(window.Script().GetParameterValue(1), QStringLiteral("anna"));
        QCOMPARE(window.Script().GetParameterValue(0), QStringLiteral("/pub"));
        // Typing changes values without modifying the document, so closing asks nothing.
        QVERIFY(!window.Script().IsModified());
        QVERIFY(window.close());   // no save question
        QVERIFY(prompts.Asked().isEmpty());
    }

    void parameterFieldsComeFirstInTheTabOrder()
    {
        TTempXdg xdg;
        TScriptedPrompts prompts;
        TFormMain window(ProgramIn(xdg.Root()));
        window.show();
        window.OpenFile(WriteParameterScript(xdg.Root(), ThreeParameters));
        // The panel's fields and its button come before the host, user and password fields.
        QList<QWidget*> expected{Field(window, 1), Field(window, 2), Field(window, 3), BrowseButton(window, 3),
                                 Edit(window, "EditHost"), Edit(window, "EditUser"), Edit(window, "EditPassword")};
        for (qsizetype i = 1; i < expected.size(); ++i)
            QCOMPARE(NextTabStop(expected[i - 1]), expected[i]);
    }

    void fileBrowserUsesTheFieldAndTheBrowseString_data()
    {
        QTest::addColumn<QString>("browse");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("proposed");   // "<script>" stands for the script's folder
        QTest::addColumn<QString>("folder");
        QTest::newRow("one pair") << "CSV files (*.csv)|*.csv" << "CSV files (*.csv)|*.csv"
                                  << "/data/in/report.csv" << "/data/in/report.csv" << "/data/in";
        // A bare pattern without '|' does not become the filter; the initial folder is taken from
        // the value's folder, "/".
        QTest::newRow("bare pattern") << "*.csv" << "All files (*.*)|*.*" << "/report.csv" << "/report.csv" << "/";
        // A name with no folder part gives an empty initial folder.
        QTest::newRow("name without folder") << "*.*" << "All files (*.*)|*.*" << "report.csv" << "report.csv" << "";
        // %%fileflr%% expands to the script's folder, here the root where the script was written.
        QTest::newRow("placeholders expanded as a run does")
            << "*.*" << "All files (*.*)|*.*" << "%%fileflr%%demo-upload.txt" << "<script>/demo-upload.txt"
            << "<script>";
    }

    void fileBrowserUsesTheFieldAndTheBrowseString()
    {
        QFETCH(QString, browse);
        QFETCH(QString, filter);
        QFETCH(QString, value);
        QFETCH(QString, proposed);
        QFETCH(QString, folder);
        TTempXdg xdg;
        proposed.replace(QStringLiteral("<script>"), xdg.Root());
        folder.replace(QStringLiteral("<script>"), xdg.Root());
        TScriptedPrompts prompts;
        TFormMain window(ProgramIn(xdg.Root()));
        window.show();
        window.OpenFile(WriteParameterScript(xdg.Root(), {{"file", "File", value, browse}}));

        // Cancelling first shows that a cancelled dialog leaves the field as it was.
        prompts.CancelOpenFile();
        QTest::mouseClick(BrowseButton(window, 1), Qt::LeftButton);
        QCOMPARE(prompts.Asked().size(), 1);
        const TFileDialogOptions asked = prompts.LastAsked().Options;
        QCOMPARE(asked.Filter, filter);
        QCOMPARE(asked.FileName, proposed);
        QCOMPARE(asked.InitialFolder, folder);
        QCOMPARE(asked.HelpContext, 100002);
        QCOMPARE(Field(window, 1)->text(), value);   // cancelled: unchanged

        prompts.AnswerOpenFile(QStringLiteral("/picked/new.csv"));
        QTest::mouseClick(BrowseButton(window, 1), Qt::LeftButton);
        QCOMPARE(Field(window, 1)->text(), QStringLiteral("/picked/new.csv"));
        // The only parameter is value 0. The picked path is stored there without modifying the
        // document.
        QCOMPARE(window.Script().GetParameterValue(0), QStringLiteral("/picked/new.csv"));
        QVERIFY(!window.Script().IsModified());
        QCOMPARE(prompts.Unexpected(), 0);
    }

    void folderBrowserStartsAtTheFieldsFolder()
    {
        TTempXdg xdg;
        TScriptedPrompts prompts;
        TFormMain window(ProgramIn(xdg.Root()));
        window.show();
        window.OpenFile(WriteParameterScript(xdg.Root(), {{"plain", "Plain", "x", ""}, {"dir", "Folder", "/srv/www", "."}}));
        // An empty browse string gives the first row no button.
        QVERIFY(!BrowseButton(window, 1));

        prompts.CancelFolder();
        QTest::mouseClick(BrowseButton(window, 2), Qt::LeftButton);
        QCOMPARE(prompts.LastAsked().Kind, TScriptedPrompts::TKind::Folder);
        // The folder browser starts at the field's current value.
        QCOMPARE(prompts.LastAsked().InitialFolder, QStringLiteral("/srv/www"));
        QCOMPARE(Field(window, 2)->text(), QStringLiteral("/srv/www"));

        prompts.AnswerFolder(QStringLiteral("/srv/ftp"));
        QTest::mouseClick(BrowseButton(window, 2), Qt::LeftButton);
        QCOMPARE(window.Script().GetParameterValue(1), QStringLiteral("/srv/ftp"));

        // A confirmed choice without a file-system path empties the field.
        prompts.AnswerFolder(QString());
        QTest::mouseClick(BrowseButton(window, 2), Qt::LeftButton);
        QCOMPARE(Field(window, 2)->text(), QString());
        QCOMPARE(window.Script().GetParameterValue(1), QString());
        QCOMPARE(prompts.Unexpected(), 0);
    }

    void handlersIgnoreForeignSenders()
    {
        TTempXdg xdg;
        TScriptedPrompts prompts;
        TFormMain window(ProgramIn(xdg.Root()));
        window.show();
        window.OpenFile(WriteParameterScript(xdg.Root(), ThreeParameters));
        // EditHost is not a row's field, nor a button of the panel.
        window.OnChangedParameter(Edit(window, "EditHost"));
        window.OnClickBrowser(Edit(window, "EditHost"));
        window.OnClickBrowser(Field(window, 3));
        QVERIFY(prompts.Asked().isEmpty());
        QCOMPARE(window.Script().GetParameterValue(0), QStringLiteral("/pub"));
    }
};

QTEST_MAIN(TestParameterPanel)
#include "tst_parameterpanel.moc"
