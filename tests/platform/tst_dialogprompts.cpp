// The desktop's message box: a server's text in it is shown, never rendered.

#include "platform/widgets/DialogPrompts.h"
#include "support/ui/ModalDriver.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>
#include <QtTest>

// Runs the real message box under a modal driver that reads its label and closes it, so no user is
// needed.
class TestDialogPrompts : public QObject {
    Q_OBJECT

private slots:
    void messageTextIsShownAsWritten()
    {
        const QString text = QStringLiteral("Copy failed for GET <h1>big</h1><img src=x>.txt. Press OK to ignore error");
        QString shown;
        // The callback records the label text only when the label is in plain text format, so rich
        // text leaves shown empty and fails the last comparison. Clicking Cancel ends the modal
        // call, whose result must then be Cancel.
        TModalDriver driver(QStringLiteral("MessageBox"), [&](QDialog& dialog) {
            const auto* label = dialog.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
            if (label && label->textFormat() == Qt::PlainText)
                shown = label->text();
            if (auto* box = qobject_cast<QMessageBox*>(&dialog))
                box->button(QMessageBox::Cancel)->click();
        });
        TDialogPrompts prompts;
        QCOMPARE(prompts.MessageBox(text, QStringLiteral("vellomat"), TMsgIcon::Question,
                                    TMsgButton::OK | TMsgButton::Cancel),
                 TMsgButton::Cancel);
        QVERIFY(driver.Ran());
        QCOMPARE(shown, text);
    }
};

QTEST_MAIN(TestDialogPrompts)
#include "tst_dialogprompts.moc"
