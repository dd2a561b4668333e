#include "ftp/LocalFile.h"

#include "platform/Exception.h"

#include <QDir>

namespace {

[[noreturn]] void RaiseFileError(const char* what, const QFile& file)
{
    throw Exception(QStringLiteral("%1 \"%2\". %3")
                        .arg(QLatin1String(what), QDir::toNativeSeparators(file.fileName()),
                             file.errorString()));
}

} // namespace

void OpenLocalFile(QFile& file, QIODevice::OpenMode mode)
{
    if (!file.open(mode))
        RaiseFileError(mode & QIODevice::WriteOnly ? "Cannot create file" : "Cannot open file", file);
}

qint64 ReadLocalFile(QFile& file, char* into, qint64 length)
{
    const qint64 n = file.read(into, length);
    if (n < 0)
        RaiseFileError("Cannot read file", file);
    return n;
}

void WriteLocalFile(QFile& file, const char* bytes, qint64 length)
{
    if (file.write(bytes, length) != length)
        RaiseFileError("Cannot write file", file);
}
