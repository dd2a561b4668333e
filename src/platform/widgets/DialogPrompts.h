#pragma once

#include "platform/Prompts.h"

// The prompts of a desktop session: QMessageBox for messages, QFileDialog for
// files and folders, each modal to the active window. Install one at program
// start (see InstallPrompts).
class TDialogPrompts final : public TPrompts {
public:
    TMsgButton MessageBox(const QString& text, const QString& caption, TMsgIcon icon,
                          TMsgButtons buttons, TMsgButton defaultButton = TMsgButton::None) override;
    std::optional<QString> OpenFileName(const TFileDialogOptions& options) override;
    std::optional<QString> BrowseFolder(const QString& initialFolder) override;

protected:
    std::optional<QString> PickSaveFileName(const TFileDialogOptions& options) override;
};
