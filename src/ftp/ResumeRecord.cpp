#include "ftp/ResumeRecord.h"

#include "ftp/LocalFile.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cstdio>

namespace {

const QString kPartSuffix = QStringLiteral(".part");
const QString kRecordSuffix = QStringLiteral(".part.info");

// One field a line, in this order; a record that does not read back whole
// matches nothing.
QByteArray RecordText(const TRemoteStamp& stamp)
{
    const QStringList fields = {stamp.Host, QString::number(stamp.Port), stamp.Path, QString::number(stamp.Size),
                                stamp.Time};
    return (fields.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
}

bool ReadRecord(const QString& path, TRemoteStamp& stamp)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QStringList fields = QString::fromUtf8(file.read(64 * 1024)).split(QLatin1Char('\n'));
    if (fields.size() != 6 || !fields[5].isEmpty())
        return false;
    bool portOk = false, sizeOk = false;
    stamp = {fields[0], fields[1].toInt(&portOk), fields[2], fields[3].toLongLong(&sizeOk), fields[4]};
    return portOk && sizeOk;
}

} // namespace

QString KeptPartPath(const QString& target)
{
    return HiddenStem(target) + kPartSuffix;
}

QString KeptRecordPath(const QString& target)
{
    return HiddenStem(target) + kRecordSuffix;
}

qint64 ResumableLength(const QString& target, const TRemoteStamp& stamp)
{
    TRemoteStamp recorded;
    if (!stamp.Known() || !ReadRecord(KeptRecordPath(target), recorded) || !(recorded == stamp))
        return 0;
    const QFileInfo part(KeptPartPath(target));
    if (!part.isFile() || part.isSymLink())
        return 0;
    return part.size() < stamp.Size ? part.size() : 0;
}

bool KeepPartial(const QString& temporary, const QString& target, const TRemoteStamp& stamp)
{
    const QString part = KeptPartPath(target);
    const QString record = KeptRecordPath(target);
    QFile::remove(record);   // a part without its record is never taken
    if (temporary != part && std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(part).constData()) != 0)
        return false;
    QFile file(record);
    const QByteArray text = RecordText(stamp);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size() && file.flush())
        return true;
    file.remove();
    QFile::remove(part);
    return false;
}

void DiscardPartial(const QString& target)
{
    QFile::remove(KeptRecordPath(target));
    QFile::remove(KeptPartPath(target));
}

QString ModificationTimeOf(const QString& reply)
{
    static const QRegularExpression time(QStringLiteral("^213 +(\\d{14}(\\.\\d+)?)\\s*$"));
    const QRegularExpressionMatch match = time.match(reply);
    return match.hasMatch() ? match.captured(1) : QString();
}
