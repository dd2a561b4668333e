#include "ftp/ListingNames.h"

#include <QStringList>

QString FileNameOfFactsLine(const QString& line)
{
    const qsizetype blank = line.indexOf(QLatin1Char(' '));
    if (blank <= 0)
        return QString();
    const QStringList facts = line.left(blank).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString& fact : facts) {
        if (fact.compare(QLatin1String("type=file"), Qt::CaseInsensitive) == 0)
            return line.mid(blank + 1);
    }
    return QString();
}

QString NameOfNameLine(const QString& line)
{
    return line.mid(line.lastIndexOf(QLatin1Char('/')) + 1);
}

void SplitListing(const QByteArray& bytes, QStringList& lines)
{
    qsizetype start = 0;
    while (start < bytes.size()) {
        qsizetype end = bytes.indexOf('\n', start);
        if (end < 0)
            end = bytes.size();
        qsizetype length = end - start;
        if (length > 0 && bytes[end - 1] == '\r')
            --length;
        if (length > 0)
            lines += QString::fromUtf8(bytes.constData() + start, length);
        start = end + 1;
    }
}
