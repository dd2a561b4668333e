/*
 * Shows errors in a message box, and runs callbacks so that any exception they raise ends in that
 * box instead of escaping.
 */
#include "app/ErrorBox.h"

#include "platform/Exception.h"
#include "platform/Prompts.h"

namespace {

const QString ErrorCaption = QStringLiteral("vellomat");

} // namespace

void ShowErrorBox(const QString& message)
{
    Prompts().MessageBox(message, ErrorCaption, TMsgIcon::Error, TMsgButton::OK);
}

bool RunGuarded(const std::function<void()>& action)
{
    // Each catch turns what was thrown into the box's message. Values of any other type get a
    // fixed text, and all three paths return false.
    try {
        action();
        return true;
    } catch (const Exception& e) {
        ShowErrorBox(e.Message());
    } catch (const std::exception& e) {
        ShowErrorBox(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        ShowErrorBox(QStringLiteral("An unexpected error occurred."));
    }
    return false;
}
