#pragma once

#include <QDialog>
#include <QPointer>
#include <functional>

class QPlainTextEdit;
class QPushButton;

// TFormLog: the run log window. One line per event of a run in MemoLog, and
// an OK button that closes the window once the run has ended (see Common.h
// for the window's single-instance life).
//
// Not modal and not owned by another window; it never keeps the program
// running after the main window closed, and it appears without taking the
// keyboard focus from the main window. Its lines stay after a run; its
// context menu copies them or saves them to a file. Its first show puts it where
// SetPlacement says (a stored place, else beside the main window); later
// shows keep the place and size the user gave it. Closing it (OK, the close box,
// Escape) hides it and empties MemoLog. Sizes are designed at 96 dots per
// inch and scaled to the screen at construction; the button stays at its
// distance from the right and bottom edges and MemoLog fills the height
// above it.
class TFormLog : public QDialog {
    Q_OBJECT

public:
    explicit TFormLog(QWidget* parent = nullptr);

    QPlainTextEdit* MemoLog = nullptr;
    QPushButton* ButtonOK = nullptr;

    void AppendLine(const QString& text);
    QStringList Lines() const;

    // Where the first show puts the window; see SetRunLogPlacement (Common.h).
    void SetPlacement(QWidget* beside, std::function<QRect()> keepClear, QRect stored);
    // The frame's place and the window's size; empty before the first show.
    QRect Placement() const;

    // The log's context menu: Copy, Select All, "Save Log As...".
    void ShowLogMenu(QPoint at);
    // Writes the lines to a file the user picks; a failure is told in a box.
    void SaveLogAs();

    // Handlers of the window.
    void FormCreate();
    void FormShow();
    void FormResize();
    void ButtonOKClick();
    void FormClose();

    void setVisible(bool visible) override;

protected:
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int Scaled(int designPixels) const;
    bool PlaceAsStored();
    void PlaceBeside(const QWidget& window);

    int FDotsPerInch = 96;
    bool FShownBefore = false;
    QPointer<QWidget> FBeside;
    std::function<QRect()> FKeepClear;
    QRect FStored;
};
