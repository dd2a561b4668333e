#pragma once

#include "platform/Prompts.h"

#include <QList>
#include <deque>

// Prompts that answer from a queue, in order, and record every question, so
// that no test ever waits for a modal box. While it lives it is the installed
// prompts; the one installed before comes back when it is destroyed.
//
// A question that finds no queued answer, or a queued answer of another kind,
// is answered as a cancelling user would (Cancel, else No, else OK; no file;
// no folder) and counted in Unexpected(); the queued answer stays queued.
class TScriptedPrompts final : public TPrompts {
public:
    enum class TKind { Message, OpenFile, SaveFile, Folder };

    struct TQuestion {
        TKind Kind = TKind::Message;
        QString Text;
        QString Caption;
        TMsgIcon Icon = TMsgIcon::None;
        TMsgButtons Buttons;
        TMsgButton DefaultButton = TMsgButton::None;
        TFileDialogOptions Options;   // file dialogs
        QString InitialFolder;        // folder picker
    };

    TScriptedPrompts();
    ~TScriptedPrompts() override;

    void AnswerMessage(TMsgButton button);
    void AnswerOpenFile(const QString& path);
    void CancelOpenFile();
    // The name as typed into the save dialog; the default extension is the
    // dialog's business (TPrompts::SaveFileName).
    void AnswerSaveFile(const QString& path);
    void CancelSaveFile();
    void AnswerFolder(const QString& path);
    void CancelFolder();

    const QList<TQuestion>& Asked() const { return FAsked; }
    const TQuestion& LastAsked() const { return FAsked.last(); }
    int Unexpected() const { return FUnexpected; }
    int Pending() const { return int(FAnswers.size()); }
    void Clear();

    TMsgButton MessageBox(const QString& text, const QString& caption, TMsgIcon icon,
                          TMsgButtons buttons, TMsgButton defaultButton = TMsgButton::None) override;
    std::optional<QString> OpenFileName(const TFileDialogOptions& options) override;
    std::optional<QString> BrowseFolder(const QString& initialFolder) override;

protected:
    std::optional<QString> PickSaveFileName(const TFileDialogOptions& options) override;

private:
    struct TAnswer {
        TKind Kind;
        TMsgButton Button = TMsgButton::None;
        bool Picked = false;   // file dialogs and the folder picker
        QString Path;
    };

    std::optional<TAnswer> Take(TKind kind);
    std::optional<QString> TakePath(TKind kind);

    TPrompts* FPrevious = nullptr;
    std::deque<TAnswer> FAnswers;
    QList<TQuestion> FAsked;
    int FUnexpected = 0;
};
