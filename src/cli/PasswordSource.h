#pragma once

// Where an unattended run takes its password from, in this order: the first
// line of passwordFile (when one is named), the environment variable
// VELLOMAT_PASSWORD (when set, even empty), a prompt without echo on a
// terminal (when standard input is one). The password is never shown.
//
// Raises EUsageError when the file cannot be read or there is no source, and
// EPromptInterrupted when stopFd becomes readable during the prompt (a stop
// signal); the terminal's echo is restored in every case.

#include "platform/Exception.h"

#include <QString>

class EPromptInterrupted : public Exception {
public:
    using Exception::Exception;
};

inline constexpr char PasswordVariable[] = "VELLOMAT_PASSWORD";

QString ObtainPassword(const QString& passwordFile, int stopFd);
