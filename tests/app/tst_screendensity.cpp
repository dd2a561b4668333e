// The window at a screen density of SCREEN_DPI dots per inch: designed sizes,
// the minimum size and the parameter rows scale with it.

#include "MainWindowProbe.h"
#include "support/ui/OffscreenScreen.h"
#include "support/ui/ScriptedPrompts.h"
#include "support/ui/TempXdg.h"
#include "widgetbase/GridUtils.h"

#include <QScrollArea>

#ifndef SCREEN_DPI
#error "build with SCREEN_DPI set"
#endif

class TestScreenDensity : public QObject {
    Q_OBJECT

    static int S(int designPixels) { return ScaleToScreen(designPixels, SCREEN_DPI); }

private slots:
    void theProgramSeesTheScreensDensity()
    {
        QCOMPARE(ScreenDotsPerInch(), SCREEN_DPI);
    }

    void windowCannotShrinkBelowTheScaledMinimum()
    {
        TTempXdg xdg;
        TScriptedPrompts prompts;
        TFormMain window(ProgramIn(xdg.Root()));
        window.show();
        QCOMPARE(window.size(), QSize(S(433), S(427)));
        window.resize(100, 100);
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
        QCOMPARE(rows.size(), 7);
        QCOMPARE(rows[4]->y(), S(26 * 2 + 4));   // the third label
        QCOMPARE(rows[5]->y(), S(52));
        QCOMPARE(rows[5]->height(), S(21));
        QCOMPARE(rows[6]->geometry(), QRect(rows[5]->x() + rows[5]->width() + S(2), S(52), S(18), S(21)));
        QCOMPARE(Find<QScrollArea>(window, "ScrollBoxParameters")->height(), S(52) + S(21) + 1);
    }
};

int main(int argc, char* argv[])
{
    UseOffscreenScreen(SCREEN_DPI);
    QApplication app(argc, argv);
    TestScreenDensity test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_screendensity.moc"
