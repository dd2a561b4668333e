#include "ftp/ListingNames.h"

#include <QStringList>

#include <algorithm>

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

QString NameOfNameLine(const QString& line, const QString& folder)
{
    if (folder.isEmpty())
        return line;
    QString prefix = folder;
    while (prefix.size() > 1 && prefix.endsWith(QLatin1Char('/')))
        prefix.chop(1);
    if (!prefix.endsWith(QLatin1Char('/')))
        prefix += QLatin1Char('/');
    return line.startsWith(prefix) ? line.mid(prefix.size()) : line;
}

bool IsPlainFileName(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    return std::none_of(name.cbegin(), name.cend(), [](QChar c) {
        return c == QLatin1Char('/') || c.category() == QChar::Other_Control;
    });
}
