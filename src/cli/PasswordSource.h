#pragma once

// Where an unattended run takes its password from, in this order: the first
// line of passwordFile (when one is named), the environment variable
// VELLOMAT_PASSWORD (when set, even empty), what netrc gives (the machine's
// entry of ~/.netrc, else AnonymousPassword), a prompt without echo on a
// terminal (when standard input is one). The password is never shown.
//
// The file may be anything that can be read (a FIFO, a pipe of the shell's
// process substitution): its first line is read up to 4096 bytes. A regular
// file that others may read is refused, as ssh refuses such a key.
//
// Raises EUsageError when the file cannot be read or is readable by others,
// its first line is too long or there is no source, and EPromptInterrupted
// when stopFd becomes readable while the prompt or the file makes the run
// wait (a stop signal); the terminal's echo is restored in every case.

#include "platform/Exception.h"
#include "run/LocalCommand.h"

#include <QString>

#include <functional>
#include <optional>

class EPromptInterrupted : public Exception {
public:
    using Exception::Exception;
};

QString ObtainPassword(const QString& passwordFile, int stopFd,
                       const std::function<std::optional<QString>()>& netrc = {});

// "anonymous@" for the users of an anonymous login, "anonymous" and "ftp"
// (any letter case), as servers expect an e-mail-like word there; none for
// any other user.
std::optional<QString> AnonymousPassword(const QString& user);

// Raises EUsageError "<fileName> is readable by others; chmod 600 it" when
// fd is a regular file whose mode gives group or others any access.
void RefuseSharedSecretFile(const QString& fileName, int fd);
