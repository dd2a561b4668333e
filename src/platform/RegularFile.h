#pragma once

#include <QByteArray>
#include <QString>

#include <limits>

enum class TFileReadStatus { Read, Missing, Unreadable };

struct TFileBytes {
    TFileReadStatus Status = TFileReadStatus::Missing;
    QByteArray Bytes;   // empty unless Status is Read
};

// The whole content of the file at path. Missing when nothing is there (a
// dangling symbolic link is there, and Unreadable). Only a regular file is
// read: anything else in its place (a folder, a pipe that would block the
// read, a device that never ends) is Unreadable, as is a file larger than
// maxSize or one whose open or read fails.
TFileBytes ReadRegularFile(const QString& path, qint64 maxSize = std::numeric_limits<qint64>::max());
