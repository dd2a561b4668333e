// The window at a screen density of SCREEN_DPI dots per inch: designed sizes,
// the minimum size and the parameter rows scale with it.

#include "MainWindowProbe.h"
#include "support/ui/OffscreenScreen.h"
#include "support/ui/ScriptedPrompts.h"
#include "support/ui/TempXdg.h"
#include "widgetbase/GridUtils.h"

#include <QLineEdit>
#include <QScopeGuard>
#include <QScrollArea>

#ifndef SCREEN_DPI
#error "build with SCREEN_DPI set"
#endif

// Each test builds the main window against a fresh settings folder from TTempXdg, with
// TScriptedPrompts in place, and compares its sizes with designed pixels passed through S at the
// density fixed by the build.
class TestScreenDensity : public QObject {
    Q_OBJECT

    static int S(int designPixels) { return ScaleToScreen(designPixels, SCREEN_DPI); }

private slots:
    void theProgramSeesTheScreensDensity()
    {
        // The offscreen screen set up in main must report exactly SCREEN_DPI, else every scaled
        // comparison below would be measured at the wrong density.
        QCOMPARE(ScreenDotsPerInch(), SCREEN_DPI);
    }

    void windowCannotShrinkBelowTheScaledMinimum()
    {
        TTempXdg xdg;
        TScriptedPrompts prompts;
        TFormMain window(ProgramIn(xdg.Root()));
        window.show();
        // The designed size of 433 by 427 is scaled side by side, and S rounds each value on its
        // own.
        QCOMPARE(window.size(), QSize(S(433), S(427)));
        window.resize(100, 100);
        // Asking for 100 by 100 leaves the window at its minimum, designed as 433 by 400, so the
        // height drops from the initial 427 while the width stays.
        QCOMPARE(window.size(), QSize(S(433), S(400)));
    }

    void parameterRowsScale()
    {
        TTempXdg xdg;
        TScriptedPrompts prompts;
        const QString path = xdg.Root() + QStringLiteral("/p.ftp");
        WriteScript(path, [](TFTPset& s) {
            s.SetParameter(QStringLiteral("a"), QStringLiteral("A"), QString(), QString());
            s.SetParameter(QStringLiteral("b"), QStringLiteral("B"), QString(), QString());
            s.SetParameter(QStringLiteral("c"), QStringLiteral("C"), QString(), QStringLiteral("*.txt"));
        });
        TFormMain window(ProgramIn(xdg.Root()));
        window.show();
        window.OpenFile(path);

        const QList<QWidget*> rows = ParameterControls(window);
        // Seven controls: a label and a field for each of the three parameters, plus one for c,
        // the only parameter with a file filter, which the geometry below places as a button at
        // the end of its field.
        QCOMPARE(rows.size(), 7);
        // Rows are 26 designed pixels apart and the third starts at 52; a label sits 4 below its
        // row's top, which gives 56.
        QCOMPARE(rows[4]->y(), S(26 * 2 + 4));   // the third label
        QCOMPARE(rows[5]->y(), S(52));
        QCOMPARE(rows[5]->height(), S(21));
        // The button starts 2 designed pixels to the right of its field and shares the field's top
        // and its height of 21.
        QCOMPARE(rows[6]->geometry(), QRect(rows[5]->x() + rows[5]->width() + S(2), S(52), S(18), S(21)));
        // The scroll area ends one pixel below the last row, summed from separately scaled terms
        // just as the row's place and height are compared above.
        QCOMPARE(Find<QScrollArea>(window, "ScrollBoxParameters")->height(), S(52) + S(21) + 1);
    }

    // A 16-point system font: every field holds a line of it, and no row runs
    // into the next.
    void largeFontGrowsTheRowsApart()
    {
        TTempXdg xdg;
        TScriptedPrompts prompts;
        const QString path = xdg.Root() + QStringLiteral("/p.ftp");
        WriteScript(path, [](TFTPset& s) {
            s.SetParameter(QStringLiteral("a"), QStringLiteral("A"), QString(), QStringLiteral("*.txt"));
            s.SetParameter(QStringLiteral("b"), QStringLiteral("B"), QString(), QString());
        });
        const QFont usual = QApplication::font();
        QFont large = usual;
        large.setPointSize(16);
        QApplication::setFont(large);
        // The guard restores the usual font even when a comparison fails and returns early, so
        // later tests in this process see that font.
        const auto restore = qScopeGuard([&] { QApplication::setFont(usual); });
        TFormMain window(ProgramIn(xdg.Root()));
        window.show();
        window.OpenFile(path);

        QList<QWidget*> fields;
        for (const char* name : {"EditHost", "EditUser", "EditPassword"})
            fields << Find<QWidget>(window, name);
        for (QWidget* control : ParameterControls(window))
            if (qobject_cast<QLineEdit*>(control))
                fields << control;
        // Host, user and password, then the two parameter line edits; a's browse button is not a
        // QLineEdit.
        QCOMPARE(fields.size(), 5);
        const int line = QFontMetrics(large).height();
        for (qsizetype i = 0; i < fields.size(); ++i) {
            // Each field must be at least four pixels taller than one line of the 16-point font.
            QVERIFY2(fields[i]->height() >= line + 4, qPrintable(fields[i]->objectName()));
            // The fields sit in different parents, the parameters inside the scroll area, so each
            // rectangle is mapped into window coordinates before tops and bottoms are compared.
            const QRect inWindow(fields[i]->mapTo(&window, QPoint()), fields[i]->size());
            if (i > 0)
                QVERIFY2(inWindow.top() > QRect(fields[i - 1]->mapTo(&window, QPoint()), fields[i - 1]->size()).bottom(),
                         qPrintable(fields[i]->objectName()));
        }
    }
};

int main(int argc, char* argv[])
{
    // Called before the QApplication is constructed, because Qt sets up the platform and its
    // screens when the application is built.
    UseOffscreenScreen(SCREEN_DPI);
    QApplication app(argc, argv);
    TestScreenDensity test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_screendensity.moc"
