#pragma once

#include <QDialog>
#include <QPixmap>
#include <functional>

class QLabel;
class QPushButton;
class QTextEdit;

// Called with the About box before it is filled from the version block, so
// the version texts themselves stay untranslated. By default the form
// translation of the loaded translation library (none loaded: no change).
extern std::function<void(QWidget& form)> AboutBoxTranslator;

// The About box (object name "AboutBox", help context 200000), a dialog
// that the main window shows without blocking (OK hides it): the
// program's icon, product name, product version, legal notice and comments,
// read from the version block of fileName (default: the running
// executable). A block that cannot be read is reported in an error box and
// the box shows its design-time texts; a missing block leaves the texts
// empty. Children carry the names ProgramIcon, ProductName, Version, Legal,
// Comments, OKButton and Panel1.
class TAboutBox : public QDialog {
    Q_OBJECT

public:
    explicit TAboutBox(QWidget* owner = nullptr, const QString& fileName = QString());

protected:
    void showEvent(QShowEvent* event) override;

private:
    void CreateControls();
    void FormCreate(const QString& fileName);
    int Scaled(int designPixels) const;

    int FDotsPerInch = 96;
    QLabel* ProgramIcon = nullptr;
    QLabel* ProductName = nullptr;
    QLabel* Version = nullptr;
    QTextEdit* Legal = nullptr;
    QTextEdit* Comments = nullptr;
    QPushButton* OKButton = nullptr;
};

// The program's icon, drawn at size × size pixels.
QPixmap ProgramIconImage(int size);
