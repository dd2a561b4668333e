/*
 * Reads a whole file into memory and tells a missing path apart from one that exists but cannot be
 * read.
 */
#include "platform/RegularFile.h"

#include <QFile>
#include <QFileInfo>

TFileBytes ReadRegularFile(const QString& path, qint64 maxSize)
{
    TFileBytes content;
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return content;
    // From here on, every failure reports Unreadable: a dangling symlink, a directory or other
    // non-file, a file larger than maxSize, or a failed open or read.
    content.Status = TFileReadStatus::Unreadable;
    QFile file(path);
    if (!info.isFile() || info.size() > maxSize || !file.open(QIODevice::ReadOnly))
        return content;
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return content;
    content.Status = TFileReadStatus::Read;
    content.Bytes = std::move(bytes);
    return content;
}
