/*
 * Reads names from listing lines: MLSD through the entry parser, NLST with the asked folder's
 * prefix taken off, and a check before a name picks a local file.
 */
#include "ftp/ListingNames.h"

#include "ftp/ListingEntries.h"


#include <algorithm>

QString FileNameOfFactsLine(const QString& line)
{
    const TLineEntry read = EntryOfFactsLine(line);
    return read.Verdict == TLineEntry::Listed && read.Entry.Kind == TEntryKind::File ? read.Entry.Name : QString();
}

QString NameOfNameLine(const QString& line, const QString& folder)
{
    if (folder.isEmpty())
        return line;
    QString prefix = folder;
    // A lone "/" is kept as it is, so folder "a//" gives prefix "a/" and folder "/" gives "/".
    while (prefix.size() > 1 && prefix.endsWith(QLatin1Char('/')))
        prefix.chop(1);
    if (!prefix.endsWith(QLatin1Char('/')))
        prefix += QLatin1Char('/');
    // With folder "F", line "F/x" gives "x", while "G/x" stays whole.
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
