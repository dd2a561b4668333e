/*
 * Installs itself as the prompts on construction and restores the previous ones on destruction, so
 * instances must be destroyed in reverse order of creation. Each prompt method records a TQuestion
 * in FAsked before taking an answer, so Asked() also lists questions that got no answer.
 */
#include "support/ui/ScriptedPrompts.h"

TScriptedPrompts::TScriptedPrompts()
{
    FPrevious = InstallPrompts(this);
}

TScriptedPrompts::~TScriptedPrompts()
{
    InstallPrompts(FPrevious);
}

void TScriptedPrompts::AnswerMessage(TMsgButton button)
{
    // Picked stays false for messages; only Button is read.
    FAnswers.push_back({TKind::Message, button, false, {}});
}

void TScriptedPrompts::AnswerOpenFile(const QString& path)
{
    FAnswers.push_back({TKind::OpenFile, TMsgButton::None, true, path});
}

void TScriptedPrompts::CancelOpenFile()
{
    FAnswers.push_back({TKind::OpenFile, TMsgButton::None, false, {}});
}

void TScriptedPrompts::AnswerSaveFile(const QString& path)
{
    FAnswers.push_back({TKind::SaveFile, TMsgButton::None, true, path});
}

void TScriptedPrompts::CancelSaveFile()
{
    FAnswers.push_back({TKind::SaveFile, TMsgButton::None, false, {}});
}

void TScriptedPrompts::AnswerFolder(const QString& path)
{
    FAnswers.push_back({TKind::Folder, TMsgButton::None, true, path});
}

void TScriptedPrompts::CancelFolder()
{
    FAnswers.push_back({TKind::Folder, TMsgButton::None, false, {}});
}

void TScriptedPrompts::Clear()
{
    FAnswers.clear();
    FAsked.clear();
    FUnexpected = 0;
}

std::optional<TScriptedPrompts::TAnswer> TScriptedPrompts::Take(TKind kind)
{
    // A front answer of another kind stays in place, so one unexpected question does not shift the
    // answers after it.
    if (FAnswers.empty() || FAnswers.front().Kind != kind) {
        ++FUnexpected;
        return {};
    }
    TAnswer answer = FAnswers.front();
    FAnswers.pop_front();
    return answer;
}

std::optional<QString> TScriptedPrompts::TakePath(TKind kind)
{
    const std::optional<TAnswer> answer = Take(kind);
    // A cancel answer and an unexpected question both give no path, as when a user closes the
    // dialog.
    if (!answer || !answer->Picked)
        return {};
    return answer->Path;
}

TMsgButton TScriptedPrompts::MessageBox(const QString& text, const QString& caption, TMsgIcon icon,
                                        TMsgButtons buttons, TMsgButton defaultButton)
{
    FAsked.append({TKind::Message, text, caption, icon, buttons, defaultButton, {}, {}});
    if (const std::optional<TAnswer> answer = Take(TKind::Message))
        return answer->Button;
    // Without a queued answer the least committal button offered is chosen: Cancel for OK|Cancel,
    // No for Yes|No.
    for (TMsgButton b : {TMsgButton::Cancel, TMsgButton::No, TMsgButton::OK})
        if (buttons.testFlag(b))
            return b;
    return TMsgButton::None;
}

std::optional<QString> TScriptedPrompts::OpenFileName(const TFileDialogOptions& options)
{
    FAsked.append({TKind::OpenFile, {}, {}, TMsgIcon::None, {}, {}, options, {}});
    return TakePath(TKind::OpenFile);
}

std::optional<QString> TScriptedPrompts::PickSaveFileName(const TFileDialogOptions& options)
{
    FAsked.append({TKind::SaveFile, {}, {}, TMsgIcon::None, {}, {}, options, {}});
    return TakePath(TKind::SaveFile);
}

std::optional<QString> TScriptedPrompts::BrowseFolder(const QString& initialFolder)
{
    FAsked.append({TKind::Folder, {}, {}, TMsgIcon::None, {}, {}, {}, initialFolder});
    return TakePath(TKind::Folder);
}
