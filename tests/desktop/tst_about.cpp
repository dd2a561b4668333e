// The About box: filled from the running program's version block, translated
// before it is filled, and opened from the Help menu.

#include "CraftedElf.h"
#include "app/MainUnit.h"
#include "desktop/About.h"
#include "support/ui/FindControl.h"
#include "support/ui/ScriptedPrompts.h"
#include "support/ui/TempXdg.h"
#include "widgetbase/GridUtils.h"

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>

namespace {

QString Text(const QWidget& box, const char* name)
{
    if (auto* label = box.findChild<QLabel*>(QLatin1String(name)))
        return label->text();
    auto* memo = Find<QTextEdit>(box, name);
    return memo ? memo->toPlainText() : QStringLiteral("<none>");
}

// Saves a picture of the box when VELLOMAT_SHOT_DIR names a folder.
void SaveShot(QWidget& box)
{
    // An unset or empty variable means no picture is saved.
    const QString folder = qEnvironmentVariable("VELLOMAT_SHOT_DIR");
    if (!folder.isEmpty())
        box.grab().save(folder + QStringLiteral("/about-box.png"));
}

} // namespace

class TestAboutBox : public QObject {
    Q_OBJECT

private slots:
    // Built with no path, the box reads the version block of the running test program itself, and
    // doing so must raise no prompt.
    void showsTheRunningProgramsVersion()
    {
        TScriptedPrompts prompts;
        TAboutBox box;
        QCOMPARE(Text(box, "ProductName"), "vellomat");
        QCOMPARE(Text(box, "Version"), "1.1.27");
        QVERIFY(Text(box, "Legal").startsWith("Copyright"));
        QCOMPARE(Text(box, "Comments"), "This product uses scripts to automate commonly used FTP tasks.");
        // The design size of 329 by 282 is scaled to the screen the same way the box scales it.
        QCOMPARE(box.size(), QSize(ScaleToScreen(329), ScaleToScreen(282)));
        QVERIFY(!Find<QLabel>(box, "ProgramIcon")->pixmap().isNull());
        QVERIFY(prompts.Asked().isEmpty());
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        QCOMPARE(QApplication::focusWidget(), Find<QPushButton>(box, "OKButton"));
        SaveShot(box);
    }

    // The translator hook runs inside the constructor, so it sees the design texts "Product Name"
    // and "Comments". The version fields are filled after it, so its "Produktname" is overwritten
    // by "vellomat", while the window title it sets stays.
    void translatedBeforeItIsFilled()
    {
        QStringList seen;
        AboutBoxTranslator = [&](QWidget& form) {
            seen << Text(form, "ProductName") << Text(form, "Comments");
            form.findChild<QLabel*>("ProductName")->setText("Produktname");
            form.setWindowTitle("Info");
        };
        TAboutBox box;
        // The hook is global, so it is cleared at once to keep it from reaching later boxes.
        AboutBoxTranslator = nullptr;
        QCOMPARE(seen, QStringList({"Product Name", "Comments"}));
        QCOMPARE(box.windowTitle(), "Info");
        QCOMPARE(Text(box, "ProductName"), "vellomat");
    }

    void unreadableBlockLeavesTheDesignTexts()
    {
        QTemporaryDir dir;
        // Dropping the last three bytes leaves the section header's recorded size running past the
        // end of the file.
        const QByteArray elf = CraftElf("\\VarFileInfo\\Translation=0C0904E4\n");
        QVERIFY(WriteElf(dir.filePath("cut"), elf.left(elf.size() - 3)));
        QVERIFY(WriteElf(dir.filePath("plain"), "not a program"));
        TScriptedPrompts prompts;
        prompts.AnswerMessage(TMsgButton::OK);

        // The shortened file gives exactly one error prompt and keeps the design texts in the
        // fields.
        const TAboutBox cut(nullptr, dir.filePath("cut"));
        QCOMPARE(prompts.Asked().size(), 1);
        QCOMPARE(prompts.LastAsked().Text, "Cannot obtain version info.");
        QCOMPARE(Text(cut, "ProductName"), "Product Name");
        QCOMPARE(Text(cut, "Comments"), "Comments");

        // A file that is not ELF at all adds no prompt, so the count stays at 1, and it leaves the
        // fields empty.
        const TAboutBox plain(nullptr, dir.filePath("plain"));
        QCOMPARE(prompts.Asked().size(), 1);
        QCOMPARE(Text(plain, "ProductName"), "");
        QCOMPARE(Text(plain, "Version"), "");
        QCOMPARE(Text(plain, "Comments"), "");
    }

    // The box opens without blocking, and a second request brings the same
    // box forward.
    void helpAboutOpensTheBox()
    {
        TTempXdg xdg;
        TScriptedPrompts prompts;
        TFormMain window({xdg.Root() + "/vellomat", {}});
        Find<QAction>(window, "HelpAbout")->trigger();
        // The box is found by its object name among the window's children.
        auto* box = window.findChild<QDialog*>("AboutBox");
        QVERIFY(box && box->isVisible() && !box->isModal());
        QCOMPARE(Text(*box, "Version"), "1.1.27");
        QTest::mouseClick(Find<QPushButton>(*box, "OKButton"), Qt::LeftButton);
        QVERIFY(!box->isVisible());
        Find<QAction>(window, "HelpAbout")->trigger();
        // Exactly one box named "AboutBox" exists after the second trigger, so no second instance
        // was made.
        QCOMPARE(window.findChildren<QDialog*>("AboutBox"), QList<QDialog*>{box});
        QVERIFY(box->isVisible());
    }
};

QTEST_MAIN(TestAboutBox)
#include "tst_about.moc"
