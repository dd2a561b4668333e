#pragma once

#include <QApplication>

// The program's application object. Slots catch their own errors; this is the
// last net for an exception that would otherwise leave an event handler and
// end the program: it is shown in the error box and the event counts as
// handled.
class TApplication : public QApplication {
public:
    TApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// The help file's name, as the help viewer looks it up beside the program.
void SetApplicationHelpFile(const QString& fileName);
QString ApplicationHelpFile();
