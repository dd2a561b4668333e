/*
 * Reads single lines of MLSD facts listings and of Unix- or DOS-style LIST output into TLineEntry
 * values: a listed entry, NoEntry for a line that names nothing, or Unreadable. EntryOfListLine
 * picks the DOS reader when the first field starts with a digit, and the Unix reader otherwise.
 * Fields are kept as start and end offsets into the line, so a name is cut from the raw text with
 * its inner blanks. A Unix date listed without a year gets one from the caller's now.
 */
#include "ftp/ListingEntries.h"

#include "platform/AsciiDigit.h"

#include <QList>
#include <QStringView>

#include <algorithm>
#include <optional>

namespace {

// Precisions in seconds for ModifiedPrecisionSeconds: a listed time of day is known to the minute,
// a listed year alone to the day.
constexpr int kMinute = 60;
constexpr int kDay = 24 * 60 * 60;
// A time listed without its year is at most this far after now.
constexpr int kAheadDays = 183;

// Marks a line that is read but names nothing, such as "total 12" or an MLSD cdir or pdir line,
// apart from one that could not be read.
TLineEntry NoEntry()
{
    return {TLineEntry::NoEntry, {}};
}

TLineEntry Unreadable()
{
    return {};
}

TLineEntry EntryOf(TRemoteEntry entry)
{
    return {TLineEntry::Listed, std::move(entry)};
}

// Empty text is no number, so a missing field never passes as a size or a date part.
bool AllDigits(QStringView text)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), IsAsciiDigit);
}

// A number of ASCII digits; nothing when there are none or too many.
std::optional<qint64> NumberOf(QStringView text)
{
    if (!AllDigits(text))
        return std::nullopt;
    bool ok = false;
    // toLongLong fails past the qint64 range, so twenty nines give nothing here and SizeOf turns
    // that into -1.
    const qint64 value = text.toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

// A size as listed: too large for 64 bits is not known.
qint64 SizeOf(QStringView text)
{
    return NumberOf(text).value_or(-1);
}

// --- MLSD ----------------------------------------------------------------

TEntryKind KindOfTypeFact(QStringView value)
{
    // Type values compare without case; Unix links match by prefix because the value may go on
    // past the link word.
    if (value.compare(QLatin1String("file"), Qt::CaseInsensitive) == 0)
        return TEntryKind::File;
    if (value.compare(QLatin1String("dir"), Qt::CaseInsensitive) == 0)
        return TEntryKind::Folder;
    if (value.startsWith(QLatin1String("OS.unix=slink"), Qt::CaseInsensitive)
        || value.startsWith(QLatin1String("OS.unix=symlink"), Qt::CaseInsensitive))
        return TEntryKind::Link;
    return TEntryKind::Other;
}

// YYYYMMDDHHMMSS[.sss], UTC; invalid when it is not.
QDateTime TimeOfModifyFact(QStringView value)
{
    // The fraction is cut or padded to three digits: "20240102030405.5" gives 500 ms, ".123456"
    // gives 123 ms, and a lone "." makes the time invalid.
    const QStringView whole = value.left(14);
    const QStringView fraction = value.mid(14);
    if (whole.size() != 14 || !AllDigits(whole))
        return {};
    if (!fraction.isEmpty() && (!fraction.startsWith(QLatin1Char('.')) || !AllDigits(fraction.mid(1))))
        return {};
    const auto number = [&](int from, int length) { return whole.mid(from, length).toInt(); };
    const int milliseconds =
        fraction.isEmpty() ? 0 : fraction.mid(1, 3).toString().leftJustified(3, QLatin1Char('0')).toInt();
    const QDate date(number(0, 4), number(4, 2), number(6, 2));
    const QTime time(number(8, 2), number(10, 2), number(12, 2), milliseconds);
    // Month 13 or 30 February give an invalid date, so the fact yields an invalid time rather than
    // a shifted one.
    if (!date.isValid() || !time.isValid())
        return {};
    return QDateTime(date, time, Qt::UTC);
}

// --- LIST, Unix ----------------------------------------------------------

struct TToken {
    qsizetype Start;
    qsizetype End;
};

QStringView TextOf(const QString& line, const TToken& token)
{
    return QStringView(line).mid(token.Start, token.End - token.Start);
}

// Splits at spaces and tabs only; the offsets let a name be cut later from the raw line.
QList<TToken> TokensOf(const QString& line)
{
    QList<TToken> tokens;
    qsizetype i = 0;
    const qsizetype size = line.size();
    while (i < size) {
        while (i < size && (line[i] == QLatin1Char(' ') || line[i] == QLatin1Char('\t')))
            ++i;
        if (i == size)
            break;
        const qsizetype start = i;
        while (i < size && line[i] != QLatin1Char(' ') && line[i] != QLatin1Char('\t'))
            ++i;
        tokens.append({start, i});
    }
    return tokens;
}

// "drwxr-xr-x", maybe with a mark of further access rules ("+", "@", ".").
bool IsModeField(QStringView field)
{
    // Only the type letter and the nine rights are checked; an eleventh character is not.
    if (field.size() < 10 || field.size() > 11)
        return false;
    if (!QStringView(u"-dlbcpsD").contains(field[0]))
        return false;
    const QStringView rights = field.mid(1, 9);
    return std::all_of(rights.begin(), rights.end(), [](QChar c) { return QStringView(u"-rwxsStTlL").contains(c); });
}

TEntryKind KindOfModeField(QChar type)
{
    switch (type.unicode()) {
    case '-':
        return TEntryKind::File;
    case 'd':
        return TEntryKind::Folder;
    case 'l':
        return TEntryKind::Link;
    default:
        return TEntryKind::Other;
    }
}

int MonthOf(QStringView name)
{
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (int i = 0; i < 12; ++i) {
        if (name.compare(QLatin1String(months[i]), Qt::CaseInsensitive) == 0)
            return i + 1;
    }
    return 0;
}

// "HH:MM" on a 24-hour clock.
std::optional<QTime> ClockOf(QStringView text)
{
    // One- or two-digit hours pass: "3:04" and "03:04" do, "123:04" and "3:4" do not.
    if (text.size() < 4 || text.size() > 5 || text[text.size() - 3] != QLatin1Char(':'))
        return std::nullopt;
    const auto hours = NumberOf(text.left(text.size() - 3));
    const auto minutes = NumberOf(text.right(2));
    if (!hours || !minutes || *hours > 23 || *minutes > 59)
        return std::nullopt;
    return QTime(int(*hours), int(*minutes));
}

// The latest year that puts month, day and time no more than half a year
// after now: "Jan  2 03:04" listed on 30 December is next year's.
QDateTime WithYearBefore(const QDateTime& now, int month, int day, QTime time)
{
    // Years go from next year down to eight back and the first no later than now plus kAheadDays
    // wins: on 30 December 2024 "Jul 10" gives 2024, since 10 July 2025 lies past about 1 July
    // 2025.
    const QDateTime latest = now.toUTC().addDays(kAheadDays);
    const int thisYear = now.toUTC().date().year();
    for (int year = thisYear + 1; year >= thisYear - 8; --year) {
        const QDate date(year, month, day);
        if (!date.isValid())
            continue;  // 29 February
        const QDateTime when(date, time, Qt::UTC);
        if (when <= latest)
            return when;
    }
    return {};
}

// "Jan  2 03:04" or "Jan  2  2023" as three fields.
bool ReadUnixDate(const QString& line, const TToken* fields, const QDateTime& now, TRemoteEntry& entry)
{
    const auto field = [&](int i) { return TextOf(line, fields[i]); };
    const int month = MonthOf(field(0));
    const auto day = NumberOf(field(1));
    // The day is bounded loosely here; whether it fits the month shows only when the date is
    // built.
    if (month == 0 || !day || *day < 1 || *day > 31)
        return false;
    if (const auto clock = ClockOf(field(2))) {
        entry.Modified = WithYearBefore(now, month, int(*day), *clock);
        entry.ModifiedPrecisionSeconds = kMinute;
        return entry.Modified.isValid();
    }
    const auto year = NumberOf(field(2));
    if (field(2).size() != 4 || !year)
        return false;
    // An impossible date such as 31 April leaves Modified invalid, and the false return rejects
    // this place for the date.
    const QDate date(int(*year), month, int(*day));
    entry.Modified = QDateTime(date, QTime(0, 0), Qt::UTC);
    entry.ModifiedPrecisionSeconds = kDay;
    return date.isValid();
}

// The entry when the date stands at field i, after the size.
std::optional<TRemoteEntry> UnixEntryAt(const QString& line, const QList<TToken>& tokens, qsizetype i,
                                        const QDateTime& now)
{
    // The date needs the mode and a size before it and, after its three fields, at least one token
    // for the name.
    if (i < 2 || i + 3 >= tokens.size())
        return std::nullopt;
    const QStringView size = TextOf(line, tokens[i - 1]);
    TRemoteEntry entry;
    if (!AllDigits(size) || !ReadUnixDate(line, &tokens[i], now, entry))
        return std::nullopt;
    const QChar type = line[tokens[0].Start];
    entry.Kind = KindOfModeField(type);
    // A device lists its numbers where a file's size stands.
    entry.Size = type == QLatin1Char('b') || type == QLatin1Char('c') ? -1 : SizeOf(size);
    // One blank after the date: a name may begin with blanks.
    entry.Name = line.mid(tokens[i + 2].End + 1);
    if (entry.Kind == TEntryKind::Link) {
        // The target after the first " -> " is dropped; a name that itself holds " -> " is cut
        // there too.
        const qsizetype arrow = entry.Name.indexOf(QLatin1String(" -> "));
        if (arrow >= 0)
            entry.Name.truncate(arrow);
    }
    return entry;
}

TLineEntry UnixEntry(const QString& line, const QList<TToken>& tokens, const QDateTime& now)
{
    if (!IsModeField(TextOf(line, tokens[0])))
        return Unreadable();
    // Mode, links, owner, group, size, date, name: the date is the 6th
    // field, or the 5th without a group (an owner may have a month's name,
    // a group a day's number); any other place is the first that reads as
    // one after a number.
    std::optional<TRemoteEntry> entry = UnixEntryAt(line, tokens, 5, now);
    if (!entry)
        entry = UnixEntryAt(line, tokens, 4, now);
    for (qsizetype i = 2; !entry && i + 3 < tokens.size(); ++i)
        entry = UnixEntryAt(line, tokens, i, now);
    // A name that comes out empty, as after the link cut, makes the line unreadable.
    if (!entry || entry->Name.isEmpty())
        return Unreadable();
    return EntryOf(std::move(*entry));
}

// --- LIST, DOS -----------------------------------------------------------

// "01-02-24" or "01-02-2024" (month first).
std::optional<QDate> DosDateOf(QStringView text)
{
    // The separator must be "-" or "/" in both places; a two-digit year below 70 is 20xx, else
    // 19xx: "12/31/99" is 31 December 1999, "01-02-24" is 2 January 2024.
    if (text.size() != 8 && text.size() != 10)
        return std::nullopt;
    const QChar separator = text[2];
    if ((separator != QLatin1Char('-') && separator != QLatin1Char('/')) || text[5] != separator)
        return std::nullopt;
    const auto month = NumberOf(text.left(2));
    const auto day = NumberOf(text.mid(3, 2));
    auto year = NumberOf(text.mid(6));
    if (!month || !day || !year)
        return std::nullopt;
    if (text.size() == 8)
        *year += *year < 70 ? 2000 : 1900;
    const QDate date{int(*year), int(*month), int(*day)};
    return date.isValid() ? std::optional<QDate>(date) : std::nullopt;
}

// "03:04PM", "03:04 PM" (two fields) or "15:04"; how many fields it took.
std::optional<QTime> DosClockOf(QStringView text, QStringView next, int& fields)
{
    fields = 1;
    QStringView half;
    if (text.endsWith(QLatin1String("AM"), Qt::CaseInsensitive)
        || text.endsWith(QLatin1String("PM"), Qt::CaseInsensitive)) {
        half = text.right(2);
        text.chop(2);
    } else if (next.compare(QLatin1String("AM"), Qt::CaseInsensitive) == 0
               || next.compare(QLatin1String("PM"), Qt::CaseInsensitive) == 0) {
        half = next;
        fields = 2;
    }
    const auto clock = ClockOf(text);
    // Without AM or PM the clock stands as a 24-hour time.
    if (!clock || half.isEmpty())
        return clock;
    const int hour = clock->hour();
    if (hour < 1 || hour > 12)
        return std::nullopt;
    const bool afternoon = half.compare(QLatin1String("PM"), Qt::CaseInsensitive) == 0;
    // Twelve is the hour before one: "12:30AM" gives 00:30, "12:30PM" gives 12:30 and "03:04 PM"
    // gives 15:04; an hour of 0 or above 12 with a half is rejected.
    return QTime(hour % 12 + (afternoon ? 12 : 0), clock->minute());
}

TLineEntry DosEntry(const QString& line, const QList<TToken>& tokens)
{
    const auto field = [&](qsizetype i) { return i < tokens.size() ? TextOf(line, tokens[i]) : QStringView(); };
    const auto date = DosDateOf(field(0));
    int clockFields = 1;
    const auto clock = DosClockOf(field(1), field(2), clockFields);
    // The size or <DIR> follows the date and the one or two clock fields, and a name token must
    // follow it.
    const qsizetype sizeField = 1 + clockFields;
    if (!date || !clock || sizeField + 1 >= tokens.size())
        return Unreadable();
    TRemoteEntry entry;
    const QStringView size = field(sizeField);
    if (size.compare(QLatin1String("<DIR>"), Qt::CaseInsensitive) == 0) {
        // A folder keeps the entry's default size, since <DIR> stands where a size would.
        entry.Kind = TEntryKind::Folder;
    } else if (AllDigits(size)) {
        entry.Kind = TEntryKind::File;
        entry.Size = SizeOf(size);
    } else {
        return Unreadable();
    }
    // The listed date and time are stamped as UTC, to the minute.
    entry.Modified = QDateTime(*date, *clock, Qt::UTC);
    entry.ModifiedPrecisionSeconds = kMinute;
    // The name starts at its first token: leading blanks are dropped, inner ones kept.
    entry.Name = line.mid(tokens[sizeField + 1].Start);
    return EntryOf(std::move(entry));
}

} // namespace

TLineEntry EntryOfFactsLine(const QString& line)
{
    // Facts hold no blank, but a link's target may: the name follows the
    // first "; ", or the first blank where the last fact has no ";".
    qsizetype end = line.indexOf(QLatin1String("; "));
    // "type=file;size=12; a b" names "a b"; "type=dir x" has no "; ", so its facts end at the
    // blank and it names "x".
    qsizetype nameStart = end + 2;
    if (end < 0) {
        end = line.indexOf(QLatin1Char(' '));
        nameStart = end + 1;
    }
    // A line that starts with its separator, has none at all, or has nothing after it is
    // unreadable.
    if (end <= 0 || nameStart >= line.size())
        return Unreadable();
    TRemoteEntry entry;
    entry.Name = line.mid(nameStart);
    for (QStringView fact : QStringView(line).left(end).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const qsizetype equals = fact.indexOf(QLatin1Char('='));
        // A fact without "=" or with nothing before it makes the whole line unreadable; facts
        // other than type, size and modify are ignored.
        if (equals <= 0)
            return Unreadable();
        const QStringView name = fact.left(equals);
        const QStringView value = fact.mid(equals + 1);
        if (name.compare(QLatin1String("type"), Qt::CaseInsensitive) == 0) {
            if (value.compare(QLatin1String("cdir"), Qt::CaseInsensitive) == 0
                || value.compare(QLatin1String("pdir"), Qt::CaseInsensitive) == 0)
                return NoEntry();
            entry.Kind = KindOfTypeFact(value);
        } else if (name.compare(QLatin1String("size"), Qt::CaseInsensitive) == 0) {
            entry.Size = SizeOf(value);
        } else if (name.compare(QLatin1String("modify"), Qt::CaseInsensitive) == 0) {
            entry.Modified = TimeOfModifyFact(value);
        }
    }
    return EntryOf(std::move(entry));
}

TLineEntry EntryOfListLine(const QString& line, const QDateTime& now)
{
    const QList<TToken> tokens = TokensOf(line);
    if (tokens.isEmpty())
        return Unreadable();
    const QStringView first = TextOf(line, tokens[0]);
    // A "total" line with a number is a summary of a Unix listing, not an entry.
    if (tokens.size() == 2 && first.compare(QLatin1String("total"), Qt::CaseInsensitive) == 0
        && AllDigits(TextOf(line, tokens[1])))
        return NoEntry();
    // A leading digit points to a DOS listing's date; anything else must be a Unix line of at
    // least six fields.
    if (IsAsciiDigit(first[0]))
        return DosEntry(line, tokens);
    if (tokens.size() < 6)
        return Unreadable();
    return UnixEntry(line, tokens, now);
}
