/*
 * Passes a window's texts through an optional translation library. The constructor loads the
 * library, first from the common language folder and then by its bare name, and Bind looks up its
 * entry points; a missing one stays null, and the wrapper then behaves as if nothing were
 * translated. TranslateForm checks the current language, translates the title and hands the window
 * to TFormTranslation. That walk visits its children and calls Translate for each text, converting
 * to and from the library's length-prefixed Latin-1 buffers.
 */
#include "desktop/translate.h"

#include "desktop/ComponentKinds.h"
#include "desktop/regextd.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTreeWidget>
#include <algorithm>
#include <array>

namespace {

const QString LibraryFile = QStringLiteral("qzr5817.so");
const QString MemoLineBreak = QStringLiteral("\\n");
// Keeps the length within the single length byte.
constexpr int MaxCountedLength = 255;

// One spare byte beyond the 256 the library is promised, kept zero.
using TCountedString = std::array<unsigned char, 257>;

TCountedString ToCounted(const QString& text)
{
    // Cutting to 255 characters before converting keeps the byte count equal to the character
    // count, since Latin-1 takes one byte per character.
    const QByteArray bytes = text.left(MaxCountedLength).toLatin1();
    // Zero-filled, so the bytes after the text and the spare last byte stay zero.
    TCountedString counted{};
    counted[0] = static_cast<unsigned char>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), counted.begin() + 1);
    return counted;
}

QString FromCounted(const TCountedString& counted)
{
    // The length byte cannot point past the buffer, whatever the library wrote.
    return QString::fromLatin1(reinterpret_cast<const char*>(counted.data() + 1), counted[0]);
}

// Walks one window's parts and replaces their texts; see TranslateForm.
class TFormTranslation {
public:
    explicit TFormTranslation(const TLanguageDLLWrapper& wrapper) : FWrapper(wrapper) {}

    // Recurses through all descendants; a skipped inner part is not translated itself, but its
    // children still are.
    void Parts(const QObject& parent) const
    {
        for (QObject* child : parent.children()) {
            const auto* widget = qobject_cast<QWidget*>(child);
            // Other windows are translated on their own creation; a popup
            // menu is a window to Qt but a part of its owner.
            if (widget && widget->isWindow() && !qobject_cast<QMenu*>(child))
                continue;
            if (!IsQtInnerPart(*child))
                Part(*child);
            Parts(*child);
        }
    }

private:
    QString T(const QString& text) const { return FWrapper.Translate(text); }

    void Hint(QWidget& control) const { control.setToolTip(T(control.toolTip())); }

    // Called with true only for the top level; the nested call passes false, so the walk stops one
    // level below.
    void MenuItems(const QList<QAction*>& items, bool withSubItems) const
    {
        for (QAction* item : items) {
            if (item->isSeparator())
                continue;
            item->setText(T(item->text()));
            item->setStatusTip(T(item->statusTip()));
            if (withSubItems && item->menu())
                MenuItems(item->menu()->actions(), false);
        }
    }

    void Memo(QPlainTextEdit& memo) const
    {
        // A memo holding the lines "a" and "b" goes to the library as "a\nb" with a literal
        // backslash and n, and the answer is split back into lines at each such pair.
        const QStringList lines = memo.toPlainText().split(QLatin1Char('\n'));
        const QString translated = T(lines.join(MemoLineBreak));
        memo.setPlainText(translated.split(MemoLineBreak).join(QLatin1Char('\n')));
    }

    void Part(QObject& part) const;

    const TLanguageDLLWrapper& FWrapper;
};

// Compares exact classes, so QFrame subclasses such as QLabel, QListWidget or QPlainTextEdit are
// not caught here and reach their own branches.
bool IsPanel(const QObject& part)
{
    const QMetaObject* kind = part.metaObject();
    return kind == &QWidget::staticMetaObject || kind == &QFrame::staticMetaObject;
}

// Only the first matching branch runs, so the order matters; QAbstractButton covers push, tool,
// radio and check buttons alike.
void TFormTranslation::Part(QObject& part) const
{
    if (auto* bar = qobject_cast<QMenuBar*>(&part)) {
        MenuItems(bar->actions(), true);
    } else if (auto* menu = qobject_cast<QMenu*>(&part)) {
        // A submenu's items are translated as the sub-items of its owning menu, so handling them
        // here as well would translate them twice.
        if (!IsSubmenu(*menu))
            MenuItems(menu->actions(), true);
    } else if (auto* label = qobject_cast<QLabel*>(&part)) {
        label->setText(T(label->text()));
        Hint(*label);
    } else if (auto* edit = qobject_cast<QLineEdit*>(&part)) {
        Hint(*edit);
    } else if (IsPanel(part) || qobject_cast<QScrollBar*>(&part)) {
        Hint(static_cast<QWidget&>(part));
    } else if (auto* listView = qobject_cast<QTreeWidget*>(&part)) {
        Hint(*listView);
        QTreeWidgetItem* header = listView->headerItem();
        for (int column = 0; column < listView->columnCount(); ++column)
            header->setText(column, T(header->text(column)));
    } else if (auto* listBox = qobject_cast<QListWidget*>(&part)) {
        Hint(*listBox);
        for (int row = 0; row < listBox->count(); ++row)
            listBox->item(row)->setText(T(listBox->item(row)->text()));
    } else if (auto* memo = qobject_cast<QPlainTextEdit*>(&part)) {
        Hint(*memo);
        Memo(*memo);
    } else if (auto* button = qobject_cast<QAbstractButton*>(&part)) {
        button->setText(T(button->text()));
        Hint(*button);
    } else if (auto* group = qobject_cast<QGroupBox*>(&part)) {
        group->setTitle(T(group->title()));
        Hint(*group);
    } else if (auto* notebook = qobject_cast<QStackedWidget*>(&part)) {
        for (int page = 0; page < notebook->count(); ++page)
            notebook->widget(page)->setWindowTitle(T(notebook->widget(page)->windowTitle()));
    } else if (auto* combo = qobject_cast<QComboBox*>(&part)) {
        Hint(*combo);
        for (int row = 0; row < combo->count(); ++row)
            combo->setItemText(row, T(combo->itemText(row)));
    } else if (auto* pages = qobject_cast<QTabWidget*>(&part)) {
        Hint(*pages);
        for (int page = 0; page < pages->count(); ++page) {
            pages->setTabText(page, T(pages->tabText(page)));
            pages->setTabToolTip(page, T(pages->tabToolTip(page)));
        }
    }
}

} // namespace

TLanguageDLLWrapper::TLanguageDLLWrapper()
{
    QString folder = GetCommonFolder(QStringLiteral("Language"));
    // An empty folder becomes "/" here, so the first try is a path at the file system root.
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    FLibraryName = folder + LibraryFile;
    FLibrary = std::make_unique<QLibrary>(FLibraryName);
    if (!FLibrary->load()) {
        // The second try uses the bare file name, which the system's library search resolves.
        FLibrary->setFileName(LibraryFile);
        if (!FLibrary->load()) {
            // Without a library every entry point stays null, so GetCurrentLanguage gives "enu"
            // and TranslateForm leaves windows as they are.
            FLibrary.reset();
            return;
        }
    }
    Bind();
}

TLanguageDLLWrapper::~TLanguageDLLWrapper()
{
    if (FLibrary)
        FLibrary->unload();
}

void TLanguageDLLWrapper::Bind()
{
    const auto bind = [this](auto& field, const char* name) {
        // resolve gives null for a name the library lacks; the cast takes the pointer type from
        // the field itself.
        field = reinterpret_cast<std::remove_reference_t<decltype(field)>>(FLibrary->resolve(name));
    };
    bind(FSetFileName, "SetFileName");
    bind(FSetTranslationLanguage, "SetTranslationLanguage");
    bind(FTranslateComponents, "TranslateComponents");
    bind(FTranslateComponentsByContext, "TranslateComponentsByContext");
    bind(FGetTranslation, "GetTranslation");
    bind(FGetTranslationByContext, "GetTranslationByContext");
    bind(FLoadLanguages, "LoadLanguages");
    bind(FGetCurrentLanguage, "GetCurrentLanguage");
    bind(FGetDefaultLanguage, "GetDefaultLanguage");
}

QString TLanguageDLLWrapper::GetCurrentLanguage() const
{
    if (!FGetCurrentLanguage)
        return QStringLiteral("enu");
    // Zeroed first, so a library that stores nothing yields an empty code rather than leftover
    // bytes.
    TCountedString language{};
    FGetCurrentLanguage(language.data());
    return FromCounted(language);
}

QString TLanguageDLLWrapper::Translate(const QString& text) const
{
    if (!FGetTranslation)
        return text;
    const TCountedString source = ToCounted(text);
    // A library that stores nothing leaves the source standing.
    TCountedString result = source;
    FGetTranslation(result.data(), source.data());
    return FromCounted(result);
}

void TLanguageDLLWrapper::TranslateForm(QWidget& form) const
{
    // Compared upper-cased, so "enu", "ENU" and "Enu" all skip translation.
    if (GetCurrentLanguage().toUpper() == QLatin1String("ENU"))
        return;
    form.setWindowTitle(Translate(form.windowTitle()));
    TFormTranslation(*this).Parts(form);
}
