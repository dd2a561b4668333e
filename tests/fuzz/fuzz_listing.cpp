// Names out of listing lines (MLSD facts, NLST): a name that passes
// IsPlainFileName stays inside the folder it is put in, whatever the line.
// Entries out of MLSD and LIST lines: a size is known or -1, a name is part
// of the line, a LIST time is cut as told and at most half a year after now.
// Input: line NUL folder NUL now (seconds since 1970; a fixed day if none).

#include "FuzzInput.h"

#include "ftp/ListingEntries.h"
#include "ftp/ListingNames.h"
#include "run/Wildcards.h"

#include <QDir>
#include <QFile>

namespace {

void CheckName(const QString& name, const QString& line)
{
    FUZZ_CHECK(line.endsWith(name));
    if (!IsPlainFileName(name))
        return;
    const QString inside = QDir::cleanPath(InFolder(QStringLiteral("/srv/in"), name));
    FUZZ_CHECK(inside == QStringLiteral("/srv/in/") + name);
    const QByteArray encoded = QFile::encodeName(name);
    FUZZ_CHECK(!encoded.contains('/') && !encoded.contains('\0') && !encoded.contains('\n'));
}

void CheckEntry(const TLineEntry& read, const QString& line, bool listed)
{
    FUZZ_CHECK(read.Verdict == TLineEntry::Listed || read.Verdict == TLineEntry::NoEntry
               || read.Verdict == TLineEntry::Unreadable);
    if (read.Verdict != TLineEntry::Listed)
        return;
    const TRemoteEntry& entry = read.Entry;
    FUZZ_CHECK(!entry.Name.isEmpty());
    FUZZ_CHECK(line.contains(entry.Name));
    FUZZ_CHECK(entry.Size == -1 || entry.Size >= 0);
    FUZZ_CHECK(entry.Kind == TEntryKind::File || entry.Kind == TEntryKind::Folder || entry.Kind == TEntryKind::Link
               || entry.Kind == TEntryKind::Other);
    FUZZ_CHECK(!entry.Modified.isValid() || entry.Modified.timeSpec() == Qt::UTC);
    if (!listed) {
        FUZZ_CHECK(entry.ModifiedPrecisionSeconds == 0);
        return;
    }
    FUZZ_CHECK(entry.Modified.isValid());
    FUZZ_CHECK(entry.ModifiedPrecisionSeconds == 60 || entry.ModifiedPrecisionSeconds == 86400);
    FUZZ_CHECK(entry.Modified.time().second() == 0);
    if (entry.ModifiedPrecisionSeconds == 86400)
        FUZZ_CHECK(entry.Modified.time() == QTime(0, 0));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QStringList fields = InputFields(data, size);
    const QString line = fields.value(0);
    const QString folder = fields.value(1);

    const QString fact = FileNameOfFactsLine(line);
    if (!fact.isEmpty()) {
        FUZZ_CHECK(line.contains(QLatin1Char(' ')));
        CheckName(fact, line);
    }
    CheckName(NameOfNameLine(line, folder), line);

    bool ok = false;
    const qint64 seconds = fields.value(2).toLongLong(&ok);
    const QDateTime now = ok && seconds >= 0 && seconds < 253402300799LL  // up to 9999
        ? QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC)
        : QDateTime(QDate(2026, 12, 8), QTime(5, 50), Qt::UTC);
    CheckEntry(EntryOfFactsLine(line), line, false);
    const TLineEntry listed = EntryOfListLine(line, now);
    CheckEntry(listed, line, true);
    // A Unix line's time without a year is at most half a year ahead (a
    // DOS line, which starts with its date, has the year).
    const QString start = line.trimmed();
    if (listed.Verdict == TLineEntry::Listed && listed.Entry.ModifiedPrecisionSeconds == 60 && !start.isEmpty()
        && !start[0].isDigit())
        FUZZ_CHECK(listed.Entry.Modified <= now.addDays(183));
    return 0;
}
