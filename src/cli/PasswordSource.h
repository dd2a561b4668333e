#pragma once

// Where an unattended run takes its password from, in this order: the first
// line of passwordFile (when one is named), the environment variable
// VELLOMAT_PASSWORD (when set, even empty), a prompt without echo on a
// terminal (when standard input is one). The password is never shown.
//
// The file may be anything that can be read (a FIFO, a pipe of the shell's
// process substitution): its first line is read up to 4096 bytes.
//
// Raises EUsageError when the file cannot be read, its first line is too
// long or there is no source, and EPromptInterrupted when stopFd becomes
// readable while the prompt or the file makes the run wait (a stop signal);
// the terminal's echo is restored in every case.

#include "platform/Exception.h"

#include <QString>

class EPromptInterrupted : public Exception {
public:
    using Exception::Exception;
};

inline constexpr char PasswordVariable[] = "VELLOMAT_PASSWORD";

QString ObtainPassword(const QString& passwordFile, int stopFd);
