// Entries out of listing lines: what pyftpdlib and vsftpd send (LIST and
// MLSD, as captured from them), IIS's DOS form, and lines that must give no
// entry or none that is wrong.

#include "ftp/ListingEntries.h"

#include <QTest>

// Registering TEntryKind lets the kind column hold the enum itself.
Q_DECLARE_METATYPE(TEntryKind)

namespace {

// The text is parsed as ISO date and time, with optional milliseconds, and the same wall-clock
// reading is then marked as UTC. So "2026-12-08T04:50:00" means that time in UTC, whatever the
// machine's zone.
QDateTime Utc(const char* text)
{
    QDateTime when = QDateTime::fromString(QLatin1String(text), Qt::ISODateWithMs);
    when.setTimeSpec(Qt::UTC);
    return when;
}

// When the lines of pyftpdlib and vsftpd were captured.
const char* const kCaptured = "2026-12-08T05:50:01";

// Values are added in the column order of entries_data. The defaults (empty name, Other, size -1,
// no time, precision 0) fill rows whose verdict is not Listed, which entries never checks past the
// verdict. A null modified becomes an invalid QDateTime, meaning the entry must carry no time.
void AddRow(const char* tag, bool facts, const QString& line, const char* now, TLineEntry::TVerdict verdict,
            const QString& name = {}, TEntryKind kind = TEntryKind::Other, qint64 size = -1,
            const char* modified = nullptr, int precision = 0)
{
    QTest::newRow(tag) << facts << line << Utc(now) << int(verdict) << name << kind << size
                       << (modified ? Utc(modified) : QDateTime()) << precision;
}

// Listed rows resolve year-less LIST times against kCaptured unless a row gives another now.
void Entry(const char* tag, bool facts, const QString& line, const QString& name, TEntryKind kind, qint64 size,
           const char* modified, int precision, const char* now = kCaptured)
{
    AddRow(tag, facts, line, now, TLineEntry::Listed, name, kind, size, modified, precision);
}

void NoEntry(const char* tag, bool facts, const QString& line)
{
    AddRow(tag, facts, line, kCaptured, TLineEntry::NoEntry);
}

void Unreadable(const char* tag, bool facts, const QString& line)
{
    AddRow(tag, facts, line, kCaptured, TLineEntry::Unreadable);
}

// Mlsd rows go through EntryOfFactsLine, List rows through EntryOfListLine.
constexpr bool Mlsd = true;
constexpr bool List = false;
// Precision is given in seconds: LIST times are exact to the minute, or to the day when a year
// replaces the time, while MLSD times get 0.
constexpr int Minute = 60;
constexpr int Day = 86400;
const auto File = TEntryKind::File;
const auto Folder = TEntryKind::Folder;
const auto Link = TEntryKind::Link;
const auto Other = TEntryKind::Other;

} // namespace

// Each row is one listing line with the verdict it must get, and for Listed rows the entry's name,
// kind, size, modification time and its precision.
class TestListingEntries : public QObject {
    Q_OBJECT

private slots:
    void entries_data()
    {
        QTest::addColumn<bool>("facts");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<int>("verdict");
        QTest::addColumn<QString>("name");
        QTest::addColumn<TEntryKind>("kind");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QDateTime>("modified");
        QTest::addColumn<int>("precision");

        // pyftpdlib
        Entry("pyftpdlib LIST file, blank in the name", List,
              "-rw-r--r--   1 root     root           12 Dec 08 04:50 a b.txt", "a b.txt", File, 12,
              "2026-12-08T04:50:00", Minute);
        // The name stops before " -> ", and the size 7 is the link's own size, not the target's.
        Entry("pyftpdlib LIST link", List, "lrwxrwxrwx   1 root     root            7 Dec 08 05:50 link -> a b.txt",
              "link", Link, 7, "2026-12-08T05:50:00", Minute);
        // With a year in place of the time, the entry gets midnight of that day and day precision.
        Entry("pyftpdlib LIST old file", List, "-rw-r--r--   1 root     root         1234 Jan 02  2023 old.bin",
              "old.bin", File, 1234, "2023-01-02T00:00:00", Day);
        Entry("pyftpdlib LIST folder", List, "drwxr-xr-x   2 root     root         4096 Dec 08 05:50 sub", "sub",
              Folder, 4096, "2026-12-08T05:50:00", Minute);
        // The modify fact is read to the second, so the precision is 0.
        Entry("pyftpdlib MLSD file", Mlsd,
              "modify=20261208045001;perm=radfwMT;size=12;type=file;unique=fe00ga7605f; a b.txt", "a b.txt", File,
              12, "2026-12-08T04:50:01", 0);
        Entry("pyftpdlib MLSD folder", Mlsd,
              "modify=20261208055001;perm=eldfmMTcp;size=4096;type=dir;unique=fe00ga76062; sub", "sub", Folder,
              4096, "2026-12-08T05:50:01", 0);
        // vsftpd (LIST only; "LIST -a" adds the folder and its parent)
        Entry("vsftpd LIST numeric owner", List, "-rw-r--r--    1 102      105            12 Dec 08 04:50 a b.txt",
              "a b.txt", File, 12, "2026-12-08T04:50:00", Minute);
        Entry("vsftpd LIST link", List, "lrwxrwxrwx    1 102      105             7 Dec 08 05:50 link -> a b.txt",
              "link", Link, 7, "2026-12-08T05:50:00", Minute);
        // The line parser still lists ".." as a Folder. Leaving it out is up to the caller, as the
        // session's listing tests expect.
        Entry("vsftpd LIST its parent", List, "drwxr-xr-x    3 0        0            4096 Dec 08 05:50 ..", "..", Folder,
              4096, "2026-12-08T05:50:00", Minute);
        // A total line is NoEntry, not Unreadable.
        NoEntry("total", List, "total 12");

        // Other Unix forms
        Entry("no group", List, "-rw-r--r-- 1 owner 1234 Nov  2 03:04 name", "name", File, 1234,
              "2026-11-02T03:04:00", Minute);
        // Even with an owner named like a month, the date is found where it leaves 1234 as the
        // size.
        Entry("owner with a month's name", List, "-rw-r--r-- 1 Jan 5 1234 Nov  2 03:04 name", "name", File, 1234,
              "2026-11-02T03:04:00", Minute);
        // Only the first date splits the line; a later date-like text stays inside the name.
        Entry("a date in the name", List, "-rw-r--r-- 1 u g 5 Dec 08 05:50 x 7 Jan 02 03:04 y",
              "x 7 Jan 02 03:04 y", File, 5, "2026-12-08T05:50:00", Minute);
        // Only one blank separates the time from the name, so the second blank is kept at the
        // start of the name.
        Entry("blanks before the name", List, "-rw-r--r-- 1 u g 5 Dec 08 05:50  lead", " lead", File, 5,
              "2026-12-08T05:50:00", Minute);
        // " -> " is only split off for links; in a file's line it is part of the name.
        Entry("an arrow in a file's name", List, "-rw-r--r-- 1 u g 5 Dec 08 05:50 a -> b", "a -> b", File, 5,
              "2026-12-08T05:50:00", Minute);
        Entry("access rules marked", List, "-rw-r--r--+ 1 u g 5 Dec 08 05:50 acl", "acl", File, 5,
              "2026-12-08T05:50:00", Minute);
        // The device's "1,   3" is not a size, so the size is -1 while the entry is still listed.
        Entry("device", List, "crw-rw-rw-   1 root     root       1,   3 Dec 08 05:50 null", "null", Other, -1,
              "2026-12-08T05:50:00", Minute);
        Entry("FIFO", List, "prw-r--r-- 1 u g 0 Dec 08 05:50 fifo", "fifo", Other, 0, "2026-12-08T05:50:00", Minute);
        // A size too large for 64 bits becomes -1, but the entry is still listed.
        Entry("size beyond 64 bits", List, "-rw-r--r-- 1 u g 99999999999999999999 Dec 08 05:50 big", "big", File, -1,
              "2026-12-08T05:50:00", Minute);
        // A time without a year: at most half a year ahead of now.
        Entry("January seen in late December", List, "-rw-r--r-- 1 u g 5 Jan 02 03:04 x", "x", File, 5,
              "2025-01-02T03:04:00", Minute, "2024-12-30T12:00:00");
        // Dec 30 seen on 2025-01-05 would lie almost a year ahead in 2025, beyond half a year, so
        // it falls back to 2024. In the row before, Jan 02 seen on 2024-12-30 is only three days
        // ahead in 2025, so that year is kept.
        Entry("December seen in early January", List, "-rw-r--r-- 1 u g 5 Dec 30 10:00 x", "x", File, 5,
              "2024-12-30T10:00:00", Minute, "2025-01-05T12:00:00");
        // Seen in March 2025, which has no 29 February, the date goes back to 2024.
        Entry("29 February of the last leap year", List, "-rw-r--r-- 1 u g 5 Feb 29 10:00 x", "x", File, 5,
              "2024-02-29T10:00:00", Minute, "2025-03-01T12:00:00");
        // These lines look like Unix listing lines but hold a field that cannot be read, or lack
        // one, so they are Unreadable rather than NoEntry.
        Unreadable("month unknown", List, "-rw-r--r-- 1 u g 12 Foo 08 05:50 x");
        Unreadable("hour 25", List, "-rw-r--r-- 1 u g 12 Dec 08 25:00 x");
        Unreadable("30 February", List, "-rw-r--r-- 1 u g 12 Feb 30  2023 x");
        Unreadable("too few fields", List, "-rw-r--r-- 1 u g 12 Dec");
        Unreadable("no name", List, "-rw-r--r-- 1 u g 12 Dec 08 05:50");
        Unreadable("no mode", List, "hello there, this is no listing at all");
        // A line of blanks is Unreadable, not NoEntry.
        Unreadable("blanks", List, "   ");

        // IIS (DOS form)
        Entry("IIS folder", List, "01-02-24  03:04PM       <DIR>          name", "name", Folder, -1,
              "2024-01-02T15:04:00", Minute);
        // A four-digit year and a 24-hour time without AM or PM are read too.
        Entry("IIS file, four-digit year", List, "01-02-2024  15:04  1234 name", "name", File, 1234,
              "2024-01-02T15:04:00", Minute);
        // 12:00AM becomes 00:00, and the two-digit year 99 becomes 1999.
        Entry("IIS midnight, last century, blank in the name", List,
              "12-31-99  12:00AM                    0 new year.txt", "new year.txt", File, 0, "1999-12-31T00:00:00",
              Minute);
        // 12:30 PM stays 12:30, and AM or PM may stand apart from the time.
        Entry("IIS noon, AM/PM apart", List, "01-02-24  12:30 PM  5 noon", "noon", File, 5, "2024-01-02T12:30:00",
              Minute);
        // The DOS form is month first, so 13 is no month and the line is Unreadable.
        Unreadable("IIS month 13", List, "13-02-24  03:04PM  5 x");
        // With AM or PM, an hour above 12 makes the line Unreadable.
        Unreadable("IIS hour 13 PM", List, "01-02-24  13:04PM  5 x");
        Unreadable("IIS no name", List, "01-02-24  03:04PM       <DIR>");

        // MLSD of other servers
        NoEntry("MLSD the folder", Mlsd, "Type=cdir;Modify=20240102030405; /files");
        // cdir and pdir entries list nothing, whatever the case of the fact names.
        NoEntry("MLSD its parent", Mlsd, "type=pdir; ..");
        // A slink type makes a Link. With no modify fact, the time is invalid.
        Entry("MLSD link", Mlsd, "type=OS.unix=slink:/files/a b.txt;size=7; link", "link", Link, 7, nullptr, 0);
        // Fact names and values are matched in any case, and the milliseconds are kept.
        Entry("MLSD capitals, milliseconds", Mlsd, "TYPE=FILE;SIZE=5;MODIFY=20240102030405.123; upper", "upper",
              File, 5, "2024-01-02T03:04:05.123", 0);
        Entry("MLSD size beyond 64 bits", Mlsd, "type=file;UNIX.mode=0644;size=99999999999999999999; huge", "huge",
              File, -1, nullptr, 0);
        // A modify value that is too short or holds no real date gives no time, but the entry is
        // still listed.
        Entry("MLSD modify cut short", Mlsd, "type=file;size=1;modify=2024010203; short", "short", File, 1, nullptr, 0);
        Entry("MLSD modify of 30 February", Mlsd, "type=file;size=1;modify=20240230030405; feb", "feb", File, 1,
              nullptr, 0);
        // A type the parser does not know as file, folder or link becomes Other, with no size.
        Entry("MLSD device", Mlsd, "type=OS.unix=chr-3/4; tty", "tty", Other, -1, nullptr, 0);
        // Only the one blank after the facts is taken off; the name keeps its other blanks,
        // including the trailing one.
        Entry("MLSD blanks in the name", Mlsd, "type=file;size=2;  two  blanks ", " two  blanks ", File, 2, nullptr, 0);
        // The name starts after the first blank, even when the last fact has no closing semicolon.
        Entry("MLSD last fact without its semicolon", Mlsd, "type=file;size=3 lax", "lax", File, 3, nullptr, 0);
        // A line with facts but with no name, or only an empty one, is Unreadable.
        Unreadable("MLSD no name", Mlsd, "type=file;size=1;");
        Unreadable("MLSD empty name", Mlsd, "type=file; ");
        Unreadable("MLSD no facts", Mlsd, "a b.txt");
        Unreadable("MLSD a LIST line", Mlsd, "-rw-r--r--   1 root     root           12 Dec 08 04:50 a b.txt");
    }
    // For rows that are not Listed, only the verdict is compared; QTEST compares the remaining
    // fields with the row's columns of the same name.
    void entries()
    {
        QFETCH(bool, facts);
        QFETCH(QString, line);
        QFETCH(QDateTime, now);
        QFETCH(int, verdict);
        const TLineEntry read = facts ? EntryOfFactsLine(line) : EntryOfListLine(line, now);
        QCOMPARE(int(read.Verdict), verdict);
        if (read.Verdict != TLineEntry::Listed)
            return;
        QTEST(read.Entry.Name, "name");
        QTEST(read.Entry.Kind, "kind");
        QTEST(read.Entry.Size, "size");
        QTEST(read.Entry.Modified, "modified");
        QTEST(read.Entry.ModifiedPrecisionSeconds, "precision");
    }
};

QTEST_GUILESS_MAIN(TestListingEntries)
#include "tst_listingentries.moc"
