/*
 * Keeps one small text file per remote upload target in the user's state folder, named by the
 * SHA-256 hex of host, port, user and remote path and holding seven newline-ended fields.
 * WriteUploadRecord creates it fresh for the owner alone; TakeUploadRecord parses it, compares
 * every field and removes it unless a resume offset results.
 */
#include "session/UploadRecord.h"

#include "platform/RegularFile.h"
#include "platform/XdgFolders.h"

#include <QCryptographicHash>
#include <QFile>
#include <QStringList>

#include <cerrno>
#include <sys/stat.h>

namespace {

constexpr qsizetype kFields = 7;
// Far beyond any record: a larger file is none.
constexpr qint64 kRecordBytes = 64 * 1024;

QString RecordFolder()
{
    return XdgStateHome() + QStringLiteral("/vellomat/uploads");
}

// Each missing level for the user alone, as the XDG rules ask of the state
// folder.
bool MakePrivateFolder(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    // Makes each prefix of the path in turn, from after a leading slash: "/a/b" tries "/a", then
    // "/a/b". A level that exists already is passed over and keeps its mode.
    for (qsizetype end = name.indexOf('/', 1);; end = name.indexOf('/', end + 1)) {
        const QByteArray level = end < 0 ? name : name.left(end);
        if (::mkdir(level.constData(), 0700) != 0 && errno != EEXIST)
            return false;
        if (end < 0)
            return true;
    }
}

} // namespace

QString UploadRecordPath(const TUploadRecord& upload)
{
    const QStringList remote = {upload.Host, QString::number(upload.Port), upload.User, upload.RemotePath};
    const QByteArray hash = QCryptographicHash::hash(remote.join(QLatin1Char('\n')).toUtf8(), QCryptographicHash::Sha256);
    return RecordFolder() + QLatin1Char('/') + QString::fromLatin1(hash.toHex());
}

qint64 TakeUploadRecord(const TUploadRecord& upload, const std::function<qint64()>& remoteSize)
{
    if (upload.RemotePath.isEmpty())
        return 0;
    const TFileBytes text = ReadRegularFile(UploadRecordPath(upload), kRecordBytes);
    // Only a missing record returns here; any other record that does not parse and match is
    // removed below.
    if (text.Status == TFileReadStatus::Missing)
        return 0;
    TUploadRecord recorded;
    if (ParseUploadRecord(text.Bytes, recorded) && recorded == upload) {
        // The server is asked only after a match. A size of 0 or less (not told), or one not below
        // the local size, gives 0 and drops the record.
        const qint64 size = remoteSize();
        if (size > 0 && size < upload.LocalSize)
            return size;
    }
    RemoveUploadRecord(upload);
    return 0;
}

bool WriteUploadRecord(const TUploadRecord& upload)
{
    if (upload.RemotePath.isEmpty() || !MakePrivateFolder(RecordFolder()))
        return false;
    const QString path = UploadRecordPath(upload);
    QFile file(path);
    // NewOnly refuses an existing file, so an old record goes first; creating anew gives the
    // owner-only permissions.
    file.remove();
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return false;
    const QByteArray text = UploadRecordText(upload);
    const bool written = file.write(text) == text.size() && file.flush();
    file.close();
    if (!written)
        file.remove();
    return written;
}

void RemoveUploadRecord(const TUploadRecord& upload)
{
    if (!upload.RemotePath.isEmpty())
        QFile::remove(UploadRecordPath(upload));
}

QByteArray UploadRecordText(const TUploadRecord& upload)
{
    const QStringList fields = {upload.Host,       QString::number(upload.Port),      upload.User,
                                upload.RemotePath, upload.LocalPath,                  QString::number(upload.LocalSize),
                                QString::number(upload.LocalModified)};
    return (fields.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
}

bool ParseUploadRecord(const QByteArray& text, TUploadRecord& upload)
{
    const QStringList fields = QString::fromUtf8(text).split(QLatin1Char('\n'));
    // Seven fields, each ending in a line break, split into eight parts with the last empty; a
    // record cut short or with a line break inside a field fails.
    if (fields.size() != kFields + 1 || !fields.last().isEmpty())
        return false;
    bool portOk = false, sizeOk = false, timeOk = false;
    upload = {fields[0], fields[1].toInt(&portOk), fields[2], fields[3], fields[4], fields[5].toLongLong(&sizeOk),
              fields[6].toLongLong(&timeOk)};
    return portOk && sizeOk && timeOk;
}
