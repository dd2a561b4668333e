#pragma once

#include <QDialog>

class QPlainTextEdit;
class QPushButton;

// TFormLog: the run log window. One line per event of a run in MemoLog, and
// an OK button that closes the window once the run has ended (see Common.h
// for the window's single-instance life).
//
// Not modal and not owned by another window; it never keeps the program
// running after the main window closed, and it appears without taking the
// keyboard focus from the main window. Closing it (OK, the close box,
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

    // Handlers of the window.
    void FormCreate();
    void FormShow();
    void FormResize();
    void ButtonOKClick();
    void FormClose();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int Scaled(int designPixels) const;

    int FDotsPerInch = 96;
    bool FShownBefore = false;
};
