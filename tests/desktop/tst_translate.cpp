// The translation bridge with the test library (tests/desktop/qzr5817.cpp):
// where the library is found, what each kind of control has translated, the
// memo lines, the 255-character limit, and the failure rows: no library, no
// "GetCurrentLanguage", no "GetTranslation", English.

#include "desktop/translate.h"
#include "runlog/RunLog.h"
#include "support/ui/TempXdg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

namespace {

const QString LanguageDir = QStringLiteral(LANGUAGE_DIR);

// Points the machine's "Language" folder at folder.
void SetLanguageFolder(const TTempXdg& xdg, const QString& folder)
{
    // Writes the whole machine registry file in .reg syntax with CRLF line ends; the second call
    // in libraryIsLookedForInTheLanguageFolder relies on the new contents replacing the old before
    // the next wrapper is built.
    TTempXdg::WriteFile(xdg.MachineRegFile(),
                        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tallowby Utilities Pty Ltd\\Common\\Paths]\r\n"
                        "\"Language\"=\""
                            + folder + "\"\r\n");
}

// The environment of one test: temporary XDG folders, the library of the
// given build (or an empty folder), and the language it reports.
struct TLanguageSetup {
    // An empty variant points the language folder at the empty temporary root, "not a library" at
    // the root holding a plain-text qzr5817.so, and any other variant at that build's folder.
    explicit TLanguageSetup(const QString& variant, const QByteArray& language = "deu")
    {
        if (variant == "not a library")
            TTempXdg::WriteFile(xdg.Root() + "/qzr5817.so", "plain text");
        // True only when the variant names a build folder, which is also when
        // nothingChangesWithoutLibraryOrInEnglish expects Loaded() to be true.
        const bool built = !variant.isEmpty() && variant != "not a library";
        SetLanguageFolder(xdg, built ? LanguageDir + QLatin1Char('/') + variant : xdg.Root());
        // The language the test library reports is passed through this variable, so every setup
        // must exist before the wrapper that loads the library is constructed.
        qputenv("QZR5817_LANGUAGE", language);
    }
    // Clears the language so the next data row or test does not inherit it.
    ~TLanguageSetup() { qunsetenv("QZR5817_LANGUAGE"); }
    TTempXdg xdg;
};

// An empty hint leaves the status tip empty, which Texts records as a trailing "| ".
QAction* AddItem(QMenu* menu, const QString& text, const QString& hint)
{
    QAction* item = menu->addAction(text);
    item->setStatusTip(hint);
    return item;
}

// Returns the same pointer with its own type, so callers can chain kind-specific setters such as
// setObjectName or addItems.
template <class T>
T* Tipped(T* control, const QString& tip)
{
    control->setToolTip(tip);
    return control;
}

// A window with one control of each kind, named by kind.
std::unique_ptr<QWidget> SampleWindow()
{
    // Every control is parented to form, so deleting it through the unique_ptr deletes them all.
    auto form = std::make_unique<QWidget>();
    form->setWindowTitle("Window");
    // The bar goes three levels deep (File > Recent > Third level) because
    // everyKindHasItsTextsTranslated expects the third level to stay untranslated.
    auto* bar = new QMenuBar(form.get());
    QMenu* file = bar->addMenu("File");
    file->menuAction()->setStatusTip("File hint");
    AddItem(file, "Open", "Open hint");
    QMenu* recent = file->addMenu("Recent");
    AddItem(recent, "Third level", "Third hint");
    // The popup is a direct child of form, unlike the bar's menus, so Texts finds it with its
    // direct-children search.
    auto* popup = new QMenu(form.get());
    AddItem(popup, "Popup item", "Popup hint");
    AddItem(popup->addMenu("Popup sub"), "Popup sub item", "");

    Tipped(new QLabel("Label", form.get()), "Label tip");
    // The typed text is expected to stay ("edit typed") while the tip is translated.
    Tipped(new QLineEdit("typed", form.get()), "Edit tip")->setObjectName("Edit");
    Tipped(new QFrame(form.get()), "Panel tip");
    Tipped(new QScrollBar(form.get()), "Scroll tip");
    auto* tree = Tipped(new QTreeWidget(form.get()), "Tree tip");
    tree->setHeaderLabels({"Name", "Size"});
    Tipped(new QListWidget(form.get()), "List tip")->addItems({"one", "two"});
    auto* memo = Tipped(new QPlainTextEdit("first\nsecond", form.get()), "Memo tip");
    memo->setObjectName("Memo");
    Tipped(new QPushButton("Push", form.get()), "Push tip");
    // QToolButton has no constructor taking text, so the text is set after the tip.
    Tipped(new QToolButton(form.get()), "Speed tip")->setText("Speed");
    auto* group = Tipped(new QGroupBox("Group", form.get()), "Group tip");
    Tipped(new QRadioButton("Radio", group), "Radio tip");
    Tipped(new QCheckBox("Check", form.get()), "Check tip");
    // The page title is kept in the page's window title; the expected texts show it translated
    // while the stack's own tip ("Notebook tip") stays.
    auto* notebook = Tipped(new QStackedWidget(form.get()), "Notebook tip");
    // The page has no parent until addWidget reparents it into the stack.
    notebook->addWidget(new QWidget);
    notebook->widget(0)->setWindowTitle("Page name");
    Tipped(new QComboBox(form.get()), "Combo tip")->addItems({"first item", "second item"});
    auto* pages = Tipped(new QTabWidget(form.get()), "Pages tip");
    pages->addTab(new QWidget, "Tab");
    pages->setTabToolTip(0, "Tab tip");
    return form;
}

// Every text of the sample window that translation may touch, in a fixed
// order, each labelled.
QStringList Texts(const QWidget& form)
{
    // Each entry starts with a kind label so expectations can be matched with contains() whatever
    // order the controls are found in.
    QStringList texts{"title " + form.windowTitle()};
    // The lambda takes itself as self because a lambda cannot name itself; each level down adds
    // ">", so the third menu level appears as "bar>> Third level | Third hint".
    const auto menuTexts = [&](const QList<QAction*>& items, const QString& level, auto& self) -> void {
        for (const QAction* item : items) {
            texts << level + " " + item->text() + " | " + item->statusTip();
            if (item->menu())
                self(item->menu()->actions(), level + ">", self);
        }
    };
    menuTexts(form.findChild<QMenuBar*>()->actions(), "bar", menuTexts);
    // Direct children only: submenus are children of their parent menu and are reached by the
    // recursion, so walking them again would list them twice.
    for (const QMenu* menu : form.findChildren<QMenu*>(Qt::FindDirectChildrenOnly))
        menuTexts(menu->actions(), "popup", menuTexts);
    // Searches all descendants; only controls with a non-empty tip are recorded.
    for (const QWidget* w : form.findChildren<QWidget*>()) {
        if (!w->toolTip().isEmpty())
            texts << "tip " + w->toolTip();
    }
    for (const auto* label : form.findChildren<QLabel*>())
        texts << "label " + label->text();
    texts << "edit " + form.findChild<QLineEdit*>("Edit")->text();
    const QTreeWidget* tree = form.findChild<QTreeWidget*>();
    texts << "columns " + tree->headerItem()->text(0) + "," + tree->headerItem()->text(1);
    const QListWidget* list = form.findChild<QListWidget*>();
    texts << "list " + list->item(0)->text() + "," + list->item(1)->text();
    // Lines are joined with "/", so "first\nsecond" reads "memo first/second"; the expected
    // "de:first/second" shows the memo was translated as one string.
    texts << "memo " + form.findChild<QPlainTextEdit*>("Memo")->toPlainText().split('\n').join("/");
    for (const auto* button : form.findChildren<QAbstractButton*>())
        texts << "button " + button->text();
    texts << "group " + form.findChild<QGroupBox*>()->title();
    texts << "page " + form.findChild<QStackedWidget*>()->widget(0)->windowTitle();
    const QComboBox* combo = form.findChild<QComboBox*>();
    texts << "combo " + combo->itemText(0) + "," + combo->itemText(1);
    const QTabWidget* pages = form.findChild<QTabWidget*>();
    texts << "tab " + pages->tabText(0) + "," + pages->tabToolTip(0);
    return texts;
}

} // namespace

class TestTranslate : public QObject {
    Q_OBJECT

private slots:
    // Rows cover no library, a file that will not load, a library without GetCurrentLanguage, and
    // a full library reporting English in three spellings, which shows English is matched
    // regardless of case.
    void nothingChangesWithoutLibraryOrInEnglish_data()
    {
        QTest::addColumn<QString>("variant");
        QTest::addColumn<QByteArray>("language");
        QTest::newRow("no library") << "" << QByteArray("deu");
        QTest::newRow("a file that is no library") << "not a library" << QByteArray("deu");
        QTest::newRow("no GetCurrentLanguage") << "no_current_language" << QByteArray("deu");
        QTest::newRow("enu") << "full" << QByteArray("enu");
        QTest::newRow("ENU") << "full" << QByteArray("ENU");
        QTest::newRow("Enu") << "full" << QByteArray("Enu");
    }

    void nothingChangesWithoutLibraryOrInEnglish()
    {
        QFETCH(QString, variant);
        QFETCH(QByteArray, language);
        TLanguageSetup setup(variant, language);
        TLanguageDLLWrapper wrapper;
        // The "no_current_language" build loads, yet nothing is translated.
        QCOMPARE(wrapper.Loaded(), !variant.isEmpty() && variant != "not a library");
        // With the "full" build the reported language is the row's own spelling, so only the other
        // rows check the "enu" fallback.
        if (variant != "full")
            QCOMPARE(wrapper.GetCurrentLanguage(), QStringLiteral("enu"));
        auto form = SampleWindow();
        // Snapshot before translation, compared after, so any change to any recorded text fails
        // the row.
        const QStringList before = Texts(*form);
        wrapper.TranslateForm(*form);
        QCOMPARE(Texts(*form), before);
    }

    void libraryIsLookedForInTheLanguageFolder()
    {
        TTempXdg xdg;
        SetLanguageFolder(xdg, LanguageDir + "/full");   // no trailing slash
        QCOMPARE(TLanguageDLLWrapper().LibraryName(), LanguageDir + "/full/qzr5817.so");
        // An empty folder still gets the separator, giving "/qzr5817.so".
        SetLanguageFolder(xdg, "");
        TLanguageDLLWrapper none;
        QCOMPARE(none.LibraryName(), QStringLiteral("/qzr5817.so"));
        // In the bare-name run the library is on LD_LIBRARY_PATH and may load, so the failure is
        // only checked otherwise.
        if (qEnvironmentVariableIsEmpty("QZR5817_BARE_NAME"))
            QVERIFY(!none.Loaded());
    }

    void libraryFoundByBareName()
    {
        if (qEnvironmentVariableIsEmpty("QZR5817_BARE_NAME"))
            QSKIP("runs as tst_translate_bare_name, with the library on LD_LIBRARY_PATH");
        // The language folder is the empty root, so the library can be found only by its bare
        // name.
        TLanguageSetup setup("");
        TLanguageDLLWrapper wrapper;
        QVERIFY(wrapper.Loaded());
        QCOMPARE(wrapper.GetCurrentLanguage(), QStringLiteral("deu"));
        // The test library answers with "de:" before the text it receives.
        QCOMPARE(wrapper.Translate("Log"), QStringLiteral("de:Log"));
    }

    void everyKindHasItsTextsTranslated()
    {
        TLanguageSetup setup("full");
        TLanguageDLLWrapper wrapper;
        auto form = SampleWindow();
        wrapper.TranslateForm(*form);
        const QStringList texts = Texts(*form);
        // Each expectation prints the whole list on failure so the differing line can be found.
        for (const char* expected : {
                 "title de:Window", "bar de:File | de:File hint", "bar> de:Open | de:Open hint",
                 "bar> de:Recent | ", "bar>> Third level | Third hint",   // deeper levels stay
                 "popup de:Popup item | de:Popup hint", "popup de:Popup sub | ", "popup> de:Popup sub item | ",
                 "label de:Label", "tip de:Label tip", "edit typed", "tip de:Edit tip", "tip de:Panel tip",
                 "tip de:Scroll tip", "tip de:Tree tip", "columns de:Name,de:Size", "list de:one,de:two",
                 "tip de:Memo tip", "memo de:first/second", "button de:Push", "button de:Speed",
                 "button de:Radio", "button de:Check", "tip de:Radio tip", "group de:Group", "tip de:Group tip",
                 "page de:Page name", "tip Notebook tip", "tip de:Combo tip", "combo de:first item,de:second item",
                 "tip de:Pages tip", "tab de:Tab,de:Tab tip"})
            QVERIFY2(texts.contains(QString::fromUtf8(expected)),
                     qPrintable(expected + ("\n in: " + texts.join("\n"))));
        // Each text once: a submenu is not translated again as a menu of its own.
        QVERIFY2(!texts.join("\n").contains("de:de:"), qPrintable(texts.join("\n")));
    }

    void memoLinesAreJoinedAndCutAtBackslashN_data()
    {
        QTest::addColumn<QString>("variant");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("translated");
        // An empty memo is one empty line and stays empty.
        QTest::newRow("empty memo: one empty line") << "full" << "" << "";
        QTest::newRow("lines") << "full" << "a\nb\nc" << "de:a\nb\nc";
        // The literal backslash-n inside one line is cut into a line break after translation:
        // "path C:" then "ew".
        QTest::newRow("backslash-n in a line") << "full" << "path C:\\new" << "de:path C:\new";
        // Without GetTranslation the text is not translated, yet a line "x\ny" still splits,
        // giving three lines.
        QTest::newRow("no GetTranslation: still cut") << "no_translation" << "x\\ny\nz" << "x\ny\nz";
    }

    void memoLinesAreJoinedAndCutAtBackslashN()
    {
        QFETCH(QString, variant);
        QFETCH(QString, text);
        QFETCH(QString, translated);
        TLanguageSetup setup(variant);
        TLanguageDLLWrapper wrapper;
        QWidget form;
        auto* memo = new QPlainTextEdit(text, &form);
        wrapper.TranslateForm(form);
        QCOMPARE(memo->toPlainText(), translated);
        // The block count checks the result was set as separate lines: one more than its newlines.
        QCOMPARE(memo->blockCount(), int(translated.count('\n')) + 1);
    }

    void textsAreCutTo255Characters()
    {
        TLanguageSetup setup("full");
        TLanguageDLLWrapper wrapper;
        // 300 characters: the library gets the first 255 and answers 258 ("de:" + 255), which is
        // again cut to 255, leaving "de:" + 252.
        const QString text = QString(250, 'a') + QString(50, 'b');
        // The library saw the first 255 characters; its answer replaces all.
        QCOMPARE(wrapper.Translate(text), "de:" + text.left(252));
        // Non-ASCII characters survive the round trip unchanged.
        QCOMPARE(wrapper.Translate("\u00e9t\u00e9"), QStringLiteral("de:\u00e9t\u00e9"));
        QWidget form;
        auto* memo = new QPlainTextEdit(QString(200, 'x') + "\n" + QString(100, 'y'), &form);
        wrapper.TranslateForm(form);
        // Joined, the memo is 200 x, a two-character backslash-n and 100 y, 302 characters; cut to
        // 255 it keeps 53 y, the answer gains "de:" and is cut to 255 again, leaving 50 y.
        QCOMPARE(memo->toPlainText(), "de:" + QString(200, 'x') + "\n" + QString(50, 'y'));
    }

    void withoutGetTranslationTextsStay()
    {
        TLanguageSetup setup("no_translation");
        TLanguageDLLWrapper wrapper;
        QCOMPARE(wrapper.GetCurrentLanguage(), QStringLiteral("deu"));
        const QString text(300, 'z');
        // The 300 characters come back whole: without an answer from the library nothing is cut.
        QCOMPARE(wrapper.Translate(text), text);
        auto form = SampleWindow();
        const QStringList before = Texts(*form);
        wrapper.TranslateForm(*form);
        QCOMPARE(Texts(*form), before);
    }

    void runLogIsTranslatedOnCreation()
    {
        TLanguageSetup setup("full");
        TLanguageDLLWrapper wrapper;
        {
            // Built while no program-wide wrapper is set, so its texts stay as designed.
            TFormLog untranslated;   // no program-wide wrapper: left as designed
            QCOMPARE(untranslated.windowTitle(), QStringLiteral("Log"));
        }
        LanguageDLLWrapper = &wrapper;
        TFormLog log;
        // Reset at once because wrapper is local and would leave the global pointer dangling after
        // this test.
        LanguageDLLWrapper = nullptr;
        QCOMPARE(log.windowTitle(), QStringLiteral("de:Log"));
        QCOMPARE(log.ButtonOK->text(), QStringLiteral("de:OK"));
        // Translating the log's controls adds no log lines.
        QCOMPARE(log.Lines(), QStringList());
    }
};

QTEST_MAIN(TestTranslate)
#include "tst_translate.moc"
