/*
 * Maps the program's prompt calls onto Qt dialogs. Message boxes translate the program's icon and
 * button flags to QMessageBox values and back. The file and folder pickers share helpers that set
 * the title, start folder, suggested name and name filters, then one common run turns an accepted
 * choice into a clean absolute path. Each dialog has the active window as its parent and runs
 * modally through exec.
 */
#include "platform/widgets/DialogPrompts.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

namespace {

// None, and any value outside the listed ones, falls through to NoIcon.
QMessageBox::Icon BoxIcon(TMsgIcon icon)
{
    switch (icon) {
    case TMsgIcon::Information: return QMessageBox::Information;
    case TMsgIcon::Warning:     return QMessageBox::Warning;
    case TMsgIcon::Error:       return QMessageBox::Critical;
    case TMsgIcon::Question:    return QMessageBox::Question;
    case TMsgIcon::None:        break;
    }
    return QMessageBox::NoIcon;
}

// One table serves both directions: it adds the requested buttons in this order and maps the
// pressed standard button back.
constexpr std::pair<TMsgButton, QMessageBox::StandardButton> ButtonPairs[] = {
    {TMsgButton::OK, QMessageBox::Ok},
    {TMsgButton::Cancel, QMessageBox::Cancel},
    {TMsgButton::Yes, QMessageBox::Yes},
    {TMsgButton::No, QMessageBox::No},
};

void ApplyFilter(QFileDialog& dialog, const TFileDialogOptions& options)
{
    const QStringList filters = QtNameFilters(options.Filter);
    if (filters.isEmpty())
        return;
    // The descriptions already read as the user should see them.
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setNameFilters(filters);
    // FilterIndex counts from 1 and is clamped to the list: 0 or less picks the first filter, and
    // 5 with three filters picks the third.
    const int index = qBound(1, options.FilterIndex, int(filters.size())) - 1;
    dialog.selectNameFilter(filters[index]);
}

void ApplyStart(QFileDialog& dialog, const TFileDialogOptions& options)
{
    if (!options.Title.isEmpty())
        dialog.setWindowTitle(options.Title);
    if (!options.InitialFolder.isEmpty())
        dialog.setDirectory(options.InitialFolder);
    if (!options.FileName.isEmpty())
        dialog.selectFile(QFileInfo(options.FileName).fileName());
}

std::optional<QString> RunFileDialog(QFileDialog& dialog)
{
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    // cleanPath collapses "." and ".." parts and doubled separators in the absolute path.
    return QDir::cleanPath(QFileInfo(dialog.selectedFiles().first()).absoluteFilePath());
}

} // namespace

TMsgButton TDialogPrompts::MessageBox(const QString& text, const QString& caption, TMsgIcon icon,
                                      TMsgButtons buttons, TMsgButton defaultButton)
{
    QMessageBox box(BoxIcon(icon), caption, text, QMessageBox::NoButton,
                    QApplication::activeWindow());
    // A box may hold a server's reply or a listed name: shown as written.
    box.setTextFormat(Qt::PlainText);
    box.setObjectName(QStringLiteral("MessageBox"));
    for (const auto& [ours, theirs] : ButtonPairs) {
        if (!buttons.testFlag(ours))
            continue;
        box.addButton(theirs);
        if (ours == defaultButton)
            box.setDefaultButton(theirs);
    }
    // With Cancel offered, Escape presses it.
    if (buttons.testFlag(TMsgButton::Cancel))
        box.setEscapeButton(QMessageBox::Cancel);
    const int pressed = box.exec();
    for (const auto& [ours, theirs] : ButtonPairs)
        if (pressed == theirs)
            return ours;
    // A result that matches no table entry, such as the box being closed without any of its
    // buttons, is read as Cancel when Cancel was offered and as OK otherwise.
    return buttons.testFlag(TMsgButton::Cancel) ? TMsgButton::Cancel : TMsgButton::OK;
}

std::optional<QString> TDialogPrompts::OpenFileName(const TFileDialogOptions& options)
{
    QFileDialog dialog(QApplication::activeWindow());
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    ApplyStart(dialog, options);
    ApplyFilter(dialog, options);
    return RunFileDialog(dialog);
}

std::optional<QString> TDialogPrompts::PickSaveFileName(const TFileDialogOptions& options)
{
    QFileDialog dialog(QApplication::activeWindow());
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // The dialog's own overwrite question is turned off.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    // setDefaultSuffix appends DefaultExt to a typed name that has no suffix.
    dialog.setDefaultSuffix(options.DefaultExt);
    ApplyStart(dialog, options);
    ApplyFilter(dialog, options);
    return RunFileDialog(dialog);
}

std::optional<QString> TDialogPrompts::BrowseFolder(const QString& initialFolder)
{
    QFileDialog dialog(QApplication::activeWindow());
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setWindowTitle(QString());
    // A path to an existing folder opens there. Any other non-empty text, such as a file's path,
    // opens at its parent folder. An empty one leaves Qt's default.
    if (QFileInfo(initialFolder).isDir())
        dialog.setDirectory(initialFolder);
    else if (!initialFolder.isEmpty())
        dialog.setDirectory(QFileInfo(initialFolder).absolutePath());
    return RunFileDialog(dialog);
}
