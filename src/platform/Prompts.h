#pragma once

#include <QFlags>
#include <QString>
#include <QStringList>
#include <optional>

// Every message box, file dialog and folder picker of the program goes through
// the one installed TPrompts object, so that tests can install a scripted one
// that answers in order and never blocks. The widget default (QMessageBox,
// QFileDialog) lives in platform/widgets/DialogPrompts, apart from this unit,
// so that engine code can ask questions without linking QtWidgets.
//
// Without an installed object, the fallback writes each question to the
// diagnostic output and answers as a user who cancels would: no file, no
// folder, and the most cautious button offered (Cancel, then No, then OK).

enum class TMsgIcon { None, Information, Warning, Error, Question };

enum class TMsgButton { None = 0x0, OK = 0x1, Cancel = 0x2, Yes = 0x4, No = 0x8 };
Q_DECLARE_FLAGS(TMsgButtons, TMsgButton)
Q_DECLARE_OPERATORS_FOR_FLAGS(TMsgButtons)

// The settings of one file dialog. Filter is a list in the form
// "description|pattern|description|pattern"; a pattern may hold several
// masks separated by ";".
struct TFileDialogOptions {
    QString Title;           // empty: the dialog's own title
    QString InitialFolder;   // empty: wherever the dialog starts by itself
    QString FileName;        // preselected name; after a pick, the name picked
    QString Filter;
    int FilterIndex = 1;     // 1-based, counting description/pattern pairs
    QString DefaultExt;      // without a dot; see TPrompts::SaveFileName
    int HelpContext = 0;
};

class TPrompts {
public:
    virtual ~TPrompts() = default;

    // Shows text in a modal box and returns the button pressed; a box closed
    // without a button answers Cancel when offered, else the only button.
    // defaultButton, when one of buttons, is the one Enter presses; otherwise
    // the box picks its own.
    virtual TMsgButton MessageBox(const QString& text, const QString& caption, TMsgIcon icon,
                                  TMsgButtons buttons, TMsgButton defaultButton = TMsgButton::None) = 0;

    // The full path of an existing file that the user picked, or nothing.
    virtual std::optional<QString> OpenFileName(const TFileDialogOptions& options) = 0;

    // The full path the user chose to save to, or nothing. A chosen name
    // without an extension gets "." + options.DefaultExt when that is set.
    // No overwrite question is asked here; callers ask their own.
    std::optional<QString> SaveFileName(const TFileDialogOptions& options);

    // The folder the user confirmed, starting at initialFolder, or nothing when
    // cancelled. A confirmed choice that has no file-system path is an empty
    // string.
    virtual std::optional<QString> BrowseFolder(const QString& initialFolder) = 0;

protected:
    virtual std::optional<QString> PickSaveFileName(const TFileDialogOptions& options) = 0;
};

// The installed prompts, or the fallback described above. Never null.
TPrompts& Prompts();

// Installs prompts (not owned; nullptr restores the fallback) and returns the
// one installed before.
TPrompts* InstallPrompts(TPrompts* prompts);

// Qt name filters for a "description|pattern|..." list: each pair becomes
// "description (masks)" with the masks separated by blanks and "*.*" widened
// to "*", which on Windows also matches names without a dot. A description
// without a pattern is dropped.
QStringList QtNameFilters(const QString& filter);

// path with "." + ext appended when its file-name part has no extension and
// ext is not empty.
QString WithDefaultExtension(const QString& path, const QString& ext);
