#pragma once

#include "platform/Prompts.h"

#include <QList>
#include <QObject>
#include <functional>

class QLabel;
class QLineEdit;
class QScrollArea;
class QWidget;
class TFTPset;
class TSplitterBar;

// The main window's parameter panel: a scroll box with one row per parameter
// of the script (prompt label, value field and, with a browse string, a "..."
// button, bound by tag = index + 1), and the splitter bar under it that the
// user drags to share the height with the pane below.
//
// Each field is named for accessibility by its prompt, its button "Browse for
// <prompt>"; a prompt gets a mnemonic (Alt+letter focuses its field) on the
// first of its letters that no menu, Host/User/Password label or earlier
// prompt took.
//
// The rows line up under the Host label and field and follow the field as it
// stretches with the window; a prompt wider than the room left of the field
// is cut short with "...", its whole text then the label's tool tip. The box
// scrolls whenever its rows do not fit. The tab order runs through the rows'
// fields and buttons, then through TabAfter. A value typed goes straight into
// the script's parameter. A browse string "." asks for a
// folder, any other for a file (a string with "|" is the filter, else all
// files); either picker is offered the field's value with its placeholders
// expanded as a run expands them ("%%fileflr%%" included) and starts in its
// folder. Sizes designed at 96 dots per inch are scaled with the window's
// density.
class TParameterPanel : public QObject {
    Q_OBJECT

public:
    static constexpr int RowHeight = 26;
    static constexpr int FieldHeight = 21;   // designed; the Host field grows with a large font
    static constexpr int MinimumHeight = 30;

    // The window's controls the panel lines up with and leaves room for.
    struct TNeighbours {
        QLabel* HostLabel = nullptr;
        QLineEdit* HostField = nullptr;
        QList<QWidget*> TabAfter;
        QWidget* PaneBelow = nullptr;   // the splitter takes its height
        int PaneBelowLeast = 0;         // but leaves it this much
    };

    // script: the window's document, which New and Open replace, so the
    // panel asks for it each time. The box and splitter are made in client.
    TParameterPanel(QWidget* client, int dotsPerInch, std::function<TFTPset&()> script,
                    QObject* owner = nullptr);

    QScrollArea* Box() const { return FBox; }
    TSplitterBar* Splitter() const { return FSplitter; }
    void SetNeighbours(TNeighbours neighbours);

    // Makes the rows anew from the script's parameters.
    void Reset();
    // Focuses the first row's field; false when there is none.
    bool FocusFirstField();
    void OnChangedParameter(QObject* sender);
    void OnClickBrowser(QObject* sender);
    // Off during a run: the fields turn read-only, since the run reads the
    // values as it goes, and the browse buttons, which open modal dialogs,
    // are disabled.
    void AllowEditing(bool allowed);
    // Fits the box's height to its rows, never below MinimumHeight nor above
    // room (the window's height left for it), also when the box had grown
    // beyond a room that has since shrunk.
    void FitHeight(int room);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int Scaled(int designPixels) const;
    QWidget* Area() const;
    QList<QWidget*> Controls() const;
    void AddRow(int index, QString& takenMnemonics);
    void LayOutRows();
    void FitPrompt(QLabel& label, int room);
    void FitArea();
    void ChainTabOrder();
    void BrowseForFolder(QLineEdit& field);
    void BrowseForFile(QLineEdit& field, const QString& browse);
    int BoxHeight() const;
    void SetBoxHeight(int height);
    void StartDrag();
    void Drag(int delta);

    int FDotsPerInch;
    std::function<TFTPset&()> FScript;
    TNeighbours FNeighbours;
    QScrollArea* FBox = nullptr;
    TSplitterBar* FSplitter = nullptr;
    bool FEditingAllowed = true;
    int FDragStartHeight = 0;   // the box's, when a drag began
    int FDragRoom = 0;          // how far it may grow in that drag
    // Keeps the name last picked, as a reopened dialog shows it.
    TFileDialogOptions FBrowseDialog;
};
