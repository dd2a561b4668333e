#pragma once

#include <QObject>
#include <QString>
#include <QTextBrowser>

// The program's help: an HTML file (by default "vellomat.hlp" beside the
// program, else installed: FindDataFile) whose topics are anchors named by
// their help context numbers, shown in one help window of the program's own.

// The help window; made on the first request, reused while open, freed when
// closed.
class THelpViewer : public QTextBrowser {
    Q_OBJECT

public:
    THelpViewer();

    // Shows the topic helpContext of helpFile (a name without a folder is
    // looked for by FindDataFile). A missing file or topic is said in
    // the window, with a way to the contents topic.
    void ShowTopic(const QString& helpFile, int helpContext);
    // The context of the topic shown; 0 when none is.
    int ShownContext() const { return FShownContext; }

private:
    int FShownContext = 0;
};

// The topic of the main window's help context, which opens the help.
inline constexpr int HelpContentsContext = 100001;

// Shows topic helpContext in the help window, opening it when needed, and
// returns the window.
THelpViewer& ShowHelpContext(const QString& helpFile, int helpContext);
// The help window when one is open, else null.
THelpViewer* OpenHelpViewer();

// The help context that a help request on control asks for: its own, or
// when that is 0 the nearest parent's that is not; a tool button takes its
// action's. 0 when the whole chain has none.
int HelpContextFor(const QWidget* control);

// While installed as an event filter of the application, F1 shows the topic
// of the focused control (HelpContextFor), or in an open menu the topic of
// the highlighted entry (else of the menu). Without a context nothing shows.
class THelpKey : public QObject {
public:
    explicit THelpKey(QString helpFile, QObject* parent = nullptr);
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString FHelpFile;
};
