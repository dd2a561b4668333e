/*
 * Sets up the application object, sends every event it delivers through RunGuarded, and keeps the
 * help file's name as a property of the running application instance. Without an instance, the
 * setter does nothing and the getter returns an empty string.
 */
#include "app/Application.h"

#include "app/ErrorBox.h"

namespace {

const char HelpFileProperty[] = "helpFile";

} // namespace

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("vellomat"));
    setOrganizationName(QStringLiteral("Tallowby Utilities Pty Ltd"));
}

bool TApplication::notify(QObject* receiver, QEvent* event)
{
    // Starts true so that an event whose handler threw still counts as handled, because the
    // assignment inside the lambda is then skipped.
    bool handled = true;
    RunGuarded([&] { handled = QApplication::notify(receiver, event); });
    return handled;
}

void SetApplicationHelpFile(const QString& fileName)
{
    if (QCoreApplication* app = QCoreApplication::instance())
        app->setProperty(HelpFileProperty, fileName);
}

QString ApplicationHelpFile()
{
    QCoreApplication* app = QCoreApplication::instance();
    return app ? app->property(HelpFileProperty).toString() : QString();
}
