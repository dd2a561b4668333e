/*
 * Builds the SFTP error, keeping its kind and status code beside the message the base exception
 * holds, and turns an SFTP status code into its name.
 */
#include "sftp/SftpError.h"

#include <iterator>

ESftpError::ESftpError(TSftpErrorKind kind, const QString& reason, int status)
    : Exception(reason), FKind(kind), FStatus(status)
{
}

QString SftpStatusText(int status)
{
    // SSH_FX_* of the SFTP drafts 3 to 6; OpenSSH sends those of 3 (0-8).
    static const char* const texts[] = {
        "Success", "End of file", "No such file", "Permission denied", "Failure",
        "Bad message", "No connection", "Connection lost", "Operation unsupported",
        "Invalid handle", "No such path", "File already exists", "Write protected",
        "No media", "No space on file system", "Quota exceeded", "Unknown principal",
        "Lock conflict", "Directory not empty", "Not a directory", "Invalid filename",
        "Link loop",
    };
    // Negative codes and codes past the table's 22 names fall through, so status 22 reads "SFTP
    // status 22".
    if (status >= 0 && status < int(std::size(texts)))
        return QString::fromLatin1(texts[status]);
    return QStringLiteral("SFTP status %1").arg(status);
}
