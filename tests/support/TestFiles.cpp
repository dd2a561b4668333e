/*
 * Writes and reads files in a test's temporary folder, makes random content, switches the current
 * folder for a scope, and hands a tree to another user. write() ends the test process with qFatal
 * on a failed open or a short write, so a returned path always names a complete file, while read()
 * reports failure as a null array.
 */
#include "support/TestFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRandomGenerator>

#include <unistd.h>

TestFiles::TestFiles() = default;

QString TestFiles::write(const QString& name, const QByteArray& content) const
{
    const QString full = path(name);
    QFile file(full);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        qFatal("TestFiles: cannot write %s", qPrintable(full));
    return full;
}

QString TestFiles::writeRandom(const QString& name, qint64 size) const
{
    return write(name, randomBytes(size));
}

QByteArray TestFiles::read(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray content = file.readAll();
    if (content.isNull())
        content = QByteArray("");  // an empty file reads as empty, not null
    return content;
}

QByteArray TestFiles::randomBytes(qint64 size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    // Whole 32-bit words come from one fillRange call and the last 0 to 3 bytes one at a time; for
    // size 10, words is 2, fillRange writes eight bytes and bounded(256) writes bytes 8 and 9.
    const qint64 words = size / 4;
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(bytes.data()), words);
    for (qint64 i = words * 4; i < size; ++i)
        bytes[i] = char(QRandomGenerator::global()->bounded(256));
    return bytes;
}

CurrentFolder::CurrentFolder(const QString& folder)
    : FBefore(QDir::currentPath())
{
    QDir::setCurrent(folder);
}

CurrentFolder::~CurrentFolder()
{
    QDir::setCurrent(FBefore);
}

bool TestFiles::giveTree(const QString& top, uint user, uint group)
{
    // lchown changes links themselves, not their targets. A failure makes the result false but
    // does not stop the walk, because lchown runs before the && with all, so every other entry is
    // still given.
    bool all = lchown(QFile::encodeName(top).constData(), user, group) == 0;
    QDirIterator entries(top, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                         QDirIterator::Subdirectories);
    while (entries.hasNext())
        all = lchown(QFile::encodeName(entries.next()).constData(), user, group) == 0 && all;
    return all;
}
