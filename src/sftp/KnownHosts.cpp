#include "sftp/KnownHosts.h"

#include "sftp/HostPatterns.h"
#include "sftp/SftpError.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QRegularExpression>

namespace {
constexpr int SaltSize = 20;  // what ssh uses: the size of SHA-1

QByteArray Base64(const QByteArray& bytes)
{
    return bytes.toBase64();
}

QByteArray HashedName(const QByteArray& salt, const QString& name)
{
    return QMessageAuthenticationCode::hash(name.toUtf8(), salt, QCryptographicHash::Sha1);
}

bool NamesHost(const QString& field, const QString& name)
{
    if (field.startsWith("|1|")) {
        const QStringList parts = field.split('|');
        return parts.size() == 4
               && HashedName(QByteArray::fromBase64(parts[2].toLatin1()), name)
                      == QByteArray::fromBase64(parts[3].toLatin1());
    }
    return MatchesHostPatternList(name, field.split(',', Qt::SkipEmptyParts));
}
}  // namespace

QString HostKeyType(const QByteArray& blob)
{
    if (blob.size() < 4)
        return {};
    const quint32 length = (quint8(blob[0]) << 24) | (quint8(blob[1]) << 16) | (quint8(blob[2]) << 8) | quint8(blob[3]);
    if (length == 0 || length > quint32(blob.size() - 4))
        return {};
    return QString::fromLatin1(blob.mid(4, int(length)));
}

QString HostKeyFingerprint(const QByteArray& blob)
{
    return "SHA256:"
           + QString::fromLatin1(QCryptographicHash::hash(blob, QCryptographicHash::Sha256)
                                     .toBase64(QByteArray::OmitTrailingEquals));
}

QString KnownHostName(const QString& host, int port)
{
    const QString name = host.toLower();
    return port == 22 ? name : QStringLiteral("[%1]:%2").arg(name).arg(port);
}

THostKeyCheck CheckKnownHost(const QString& file, const QString& host, int port, const QByteArray& blob)
{
    const QString name = KnownHostName(host, port);
    const QString type = HostKeyType(blob);
    QFile known(file);
    if (!known.open(QIODevice::ReadOnly))
        return THostKeyCheck::Unknown;
    bool same = false;
    bool other = false;
    while (!known.atEnd()) {
        const QString line = QString::fromUtf8(known.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        QStringList fields = line.split(QRegularExpression("\\s+"));
        QString marker;
        if (fields.first().startsWith('@'))
            marker = fields.takeFirst();
        if (fields.size() < 3 || marker == "@cert-authority")
            continue;
        const bool thisKey = fields[1] == type && QByteArray::fromBase64(fields[2].toLatin1()) == blob;
        if (marker == "@revoked") {
            if (thisKey)
                return THostKeyCheck::Changed;
            continue;
        }
        if (!NamesHost(fields[0], name))
            continue;
        same = same || thisKey;
        other = other || (!thisKey && fields[1] == type);
    }
    if (other)  // ssh refuses a changed key even beside the right one
        return THostKeyCheck::Changed;
    return same ? THostKeyCheck::Known : THostKeyCheck::Unknown;
}

void AddKnownHost(const QString& file, const QString& host, int port, const QByteArray& blob, bool hashed)
{
    const QString name = KnownHostName(host, port);
    QByteArray field = name.toUtf8();
    if (hashed) {
        QByteArray salt(SaltSize, Qt::Uninitialized);
        QRandomGenerator::system()->generate(salt.begin(), salt.end());
        field = "|1|" + Base64(salt) + '|' + Base64(HashedName(salt, name));
    }
    const QFileInfo info(file);
    if (!info.dir().exists()) {
        if (!QDir().mkpath(info.absolutePath()))
            throw ESftpError(TSftpErrorKind::LocalFile, "Cannot create the folder " + info.absolutePath());
        QFile::setPermissions(info.absolutePath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QFile known(file);
    const bool existed = known.exists();
    if (!known.open(QIODevice::ReadWrite | QIODevice::Append))
        throw ESftpError(TSftpErrorKind::LocalFile, "Cannot write " + file + ": " + known.errorString());
    if (!existed)
        known.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    QByteArray line = field + ' ' + HostKeyType(blob).toLatin1() + ' ' + Base64(blob) + '\n';
    // A last line without its line end would swallow ours.
    if (known.size() > 0 && known.seek(known.size() - 1) && known.read(1) != "\n")
        line.prepend('\n');
    if (known.write(line) != line.size() || !known.flush())
        throw ESftpError(TSftpErrorKind::LocalFile, "Cannot write " + file + ": " + known.errorString());
}
