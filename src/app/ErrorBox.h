#pragma once

#include <QString>
#include <exception>
#include <functional>

// The application's error box: every error that reaches the user outside a
// run is shown here, through the installed prompts, with the error icon and an
// OK button under the caption "vellomat".
void ShowErrorBox(const QString& message);

// Runs action; an exception it raises is shown in the error box instead of
// travelling on into the event loop. True when action returned normally.
bool RunGuarded(const std::function<void()>& action);

// A slot for connect(): action run through RunGuarded.
inline auto Guarded(std::function<void()> action)
{
    return [action = std::move(action)] { RunGuarded(action); };
}
