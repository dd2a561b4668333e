/*
 * Parses the text of a registry export into sections of raw line groups, answers key and value
 * queries from them, and rewrites only the lines a change touches. Parse splits the text into
 * FSections. The first section holds the lines before any key header, and each later one starts
 * with its header entry; value entries also carry their decoded name and data. Queries go through
 * FirstLiveSection and Listings, which skip every listing that a later deletion of the key or of a
 * key above it ends, and through LastEntry, where the last matching line wins. AddKey and SetValue
 * append or replace entries in place, and ToText joins all stored lines back together.
 */
#include "platform/RegFile.h"

#include <QRegularExpression>

namespace {

const QString VersionLine = QStringLiteral("Windows Registry Editor Version 5.00");

bool SameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// True only when path is strictly below parent: the character right after the parent's length must
// be a backslash, so "A\BC" is not below "A\B" while "A\B\C" is.
bool IsBelow(const QString& path, const QString& parent)
{
    return path.size() > parent.size() && path[parent.size()] == QLatin1Char('\\')
           && path.startsWith(parent, Qt::CaseInsensitive);
}

QString NormalKey(const QString& path)
{
    QString key = path.trimmed();
    while (key.endsWith(QLatin1Char('\\')))
        key.chop(1);
    return key;
}

// Reads a double-quoted text with \\ and \" escapes starting at pos (on the
// opening quote); pos ends after the closing quote.
std::optional<QString> ReadQuoted(const QString& line, qsizetype& pos)
{
    QString text;
    for (++pos; pos < line.size(); ++pos) {
        const QChar c = line[pos];
        if (c == QLatin1Char('"')) {
            ++pos;
            return text;
        }
        if (c == QLatin1Char('\\') && pos + 1 < line.size()
            && (line[pos + 1] == QLatin1Char('\\') || line[pos + 1] == QLatin1Char('"')))
            ++pos;
        text += line[pos];
    }
    return {};
}

// Reverses ReadQuoted. Backslashes are doubled first, so the backslashes added before quotes are
// not doubled again.
QString Escaped(const QString& text)
{
    QString out = text;
    out.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    out.replace(QLatin1Char('"'), QLatin1String("\\\""));
    return out;
}

std::optional<QByteArray> HexBytes(const QString& data)
{
    QByteArray bytes;
    // Empty items are skipped, so a trailing comma is accepted. Each item is read as one hex
    // number, so two bytes joined without a comma, like "0203", read as 0x203, fail the range
    // check and make the whole data unreadable.
    for (const QString& item : data.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const uint byte = item.trimmed().toUInt(&ok, 16);
        if (!ok || byte > 0xFF)
            return {};
        bytes.append(char(byte));
    }
    return bytes;
}

QString HexText(const QByteArray& bytes)
{
    QStringList items;
    // Writes two lowercase digits per byte, comma-separated on one line: bytes 0x41,0x00 give
    // "41,00".
    for (char b : bytes)
        items << QStringLiteral("%1").arg(uchar(b), 2, 16, QLatin1Char('0'));
    return items.join(QLatin1Char(','));
}

QString Utf16Text(const QByteArray& bytes)
{
    // The halving drops an odd final byte; trailing NUL characters, such as the terminator
    // Utf16Bytes adds, are removed.
    QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()),
                                      bytes.size() / 2);
    while (text.endsWith(QChar(0)))
        text.chop(1);
    return text;
}

QByteArray Utf16Bytes(const QString& text)
{
    QByteArray bytes;
    // Writes each character low byte first and appends a NUL terminator: "A" gives 41,00,00,00.
    for (QChar c : text + QChar(0)) {
        bytes.append(char(c.unicode() & 0xFF));
        bytes.append(char(c.unicode() >> 8));
    }
    return bytes;
}

std::optional<TRegValue> ReadData(const QString& data)
{
    // dword data needs 1 to 8 hex digits and nothing more; "dword:1" reads as 1.
    static const QRegularExpression dword(QStringLiteral("^dword:([0-9a-fA-F]{1,8})$"));
    // Capture 2 is the optional type number in parentheses, and capture 3 is the comma-separated
    // bytes.
    static const QRegularExpression hex(QStringLiteral("^hex(\\(([0-9a-fA-F]+)\\))?:(.*)$"));
    if (data.startsWith(QLatin1Char('"'))) {
        qsizetype pos = 0;
        const std::optional<QString> text = ReadQuoted(data, pos);
        // Anything but blanks after the closing quote makes the data unreadable.
        if (!text || !data.mid(pos).trimmed().isEmpty())
            return {};
        return TRegValue{TRegValueType::String, *text, 0};
    }
    if (const auto m = dword.match(data); m.hasMatch())
        return TRegValue{TRegValueType::DWord, {}, m.captured(1).toUInt(nullptr, 16)};
    if (const auto m = hex.match(data); m.hasMatch()) {
        const std::optional<QByteArray> bytes = HexBytes(m.captured(3));
        if (!bytes)
            return {};
        const QString kind = m.captured(2);
        // hex(1) and hex(2) are decoded as UTF-16 text. Any other hex form, with or without a type
        // number, keeps its full data text so that ValueLine writes the same data back.
        if (kind == QLatin1String("1"))
            return TRegValue{TRegValueType::String, Utf16Text(*bytes), 0};
        if (kind == QLatin1String("2"))
            return TRegValue{TRegValueType::ExpandString, Utf16Text(*bytes), 0};
        return TRegValue{TRegValueType::Other, data, 0};
    }
    return {};
}

// Splits a value line into its name and its data; nothing for other lines.
std::optional<std::pair<QString, QString>> SplitValueLine(const QString& line)
{
    const QString text = line.trimmed();
    qsizetype pos = 0;
    QString name;
    // Both "@" and a quoted empty name give an empty name, which ValueLine writes as @=.
    if (text.startsWith(QLatin1Char('@'))) {
        pos = 1;
    } else if (text.startsWith(QLatin1Char('"'))) {
        const std::optional<QString> quoted = ReadQuoted(text, pos);
        if (!quoted)
            return {};
        name = *quoted;
    } else {
        return {};
    }
    // Blanks are allowed between the name and the "=".
    while (pos < text.size() && text[pos].isSpace())
        ++pos;
    if (pos >= text.size() || text[pos] != QLatin1Char('='))
        return {};
    return std::make_pair(name, text.mid(pos + 1).trimmed());
}

QString WithoutCr(const QString& line)
{
    return line.endsWith(QLatin1Char('\r')) ? line.chopped(1) : line;
}

// Hex bytes and commas, possibly continued once more by a backslash.
bool IsHexContinuation(const QString& line)
{
    // After blanks, the line must start with a hex digit, so key headers, quoted value lines and
    // blank lines never match.
    static const QRegularExpression data(QStringLiteral("^\\s*[0-9a-fA-F][0-9a-fA-F,\\s]*\\\\?\\s*$"));
    return data.match(WithoutCr(line)).hasMatch();
}

bool IsBlank(const QStringList& lines)
{
    return lines.size() == 1 && lines.first().trimmed().isEmpty();
}

} // namespace

TRegFile TRegFile::Parse(const QString& text)
{
    TRegFile file;
    QStringList lines = text.split(QLatin1Char('\n'));
    // Drops the empty piece after a final line break, so a file that ends in a newline gains no
    // blank entry.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString line = WithoutCr(lines[i]);
        const QString trimmed = line.trimmed();
        // A bracketed line starts a new section, and "[-path]" marks a deletion. The header line
        // itself is stored as the section's entry 0.
        if (trimmed.startsWith(QLatin1Char('[')) && trimmed.endsWith(QLatin1Char(']'))) {
            TSection section;
            QString path = trimmed.mid(1, trimmed.size() - 2);
            section.Deleted = path.startsWith(QLatin1Char('-'));
            section.Path = NormalKey(section.Deleted ? path.mid(1) : path);
            section.Entries.append(TEntry{{line}, {}, {}});
            file.FSections.append(section);
            continue;
        }
        // Every other line becomes one entry of the current section; before any header, that is
        // the preamble section that FSections starts with.
        TEntry entry{{line}, {}, {}};
        if (const auto split = SplitValueLine(line)) {
            QString data = split->second;
            // Hex data goes on over the lines that follow a trailing
            // backslash, as long as they hold hex data; any other line
            // (a key, a value, a blank line) ends it.
            while (data.startsWith(QLatin1String("hex")) && data.endsWith(QLatin1Char('\\'))) {
                // The backslash is removed before the next line is checked, so data cut short by a
                // non-hex line is read without it. Continuations are joined with no separator:
                // "hex:01,02,\" followed by "  03" gives "hex:01,02,03".
                data.chop(1);
                if (i + 1 >= lines.size() || !IsHexContinuation(lines[i + 1]))
                    break;
                const QString next = WithoutCr(lines[++i]);
                entry.Lines.append(next);
                data += next.trimmed();
            }
            entry.Name = split->first;
            // A "-" keeps the name but leaves Value empty, so the line still counts as the last
            // entry and makes the value read as missing.
            if (data != QLatin1String("-"))
                entry.Value = ReadData(data);
        }
        file.FSections.last().Entries.append(entry);
    }
    return file;
}

QString TRegFile::ToText() const
{
    // Every stored line, the last one included, gets CR LF, so lines read with LF only are written
    // back with CR LF.
    QString text;
    for (const TSection& section : FSections)
        for (const TEntry& entry : section.Entries)
            for (const QString& line : entry.Lines)
                text += line + QStringLiteral("\r\n");
    return text;
}

bool TRegFile::HasKey(const QString& path) const
{
    const QString key = NormalKey(path);
    // Counts the key itself or any key listed below it, but only among the sections after the
    // latest deletion of the key or of a key above it.
    for (qsizetype i = FirstLiveSection(key); i < FSections.size(); ++i) {
        const TSection& section = FSections[i];
        if (!section.Deleted && !section.Path.isEmpty()
            && (SameName(section.Path, key) || IsBelow(section.Path, key)))
            return true;
    }
    return false;
}

// A deletion of the key or of a key above it ends everything listed before.
qsizetype TRegFile::FirstLiveSection(const QString& key) const
{
    // Walks backwards so that the latest such deletion decides. Index 0 is the preamble and never
    // a deletion, so the loop stops before it. Example: sections [preamble, [A\B], [-A], [A\B]]
    // give 3 for A\B, which leaves only the second listing.
    for (qsizetype i = FSections.size() - 1; i > 0; --i) {
        const TSection& section = FSections[i];
        if (section.Deleted && (SameName(section.Path, key) || IsBelow(key, section.Path)))
            return i + 1;
    }
    return 0;
}

QList<const TRegFile::TSection*> TRegFile::Listings(const QString& key) const
{
    QList<const TSection*> listings;
    for (qsizetype i = FirstLiveSection(key); i < FSections.size(); ++i) {
        const TSection& section = FSections[i];
        // Only exact matches count as listings; sections below the key belong to other keys.
        if (!section.Deleted && !section.Path.isEmpty() && SameName(section.Path, key))
            listings.append(&section);
    }
    return listings;
}

QStringList TRegFile::ValueNames(const QString& path) const
{
    const QString key = NormalKey(path);
    QStringList names;
    for (const TSection* section : Listings(key))
        for (const TEntry& entry : section->Entries)
            if (entry.Name && !names.contains(*entry.Name, Qt::CaseInsensitive)
                && Value(key, *entry.Name))
                names << *entry.Name;
    return names;
}

std::optional<TRegValue> TRegFile::Value(const QString& path, const QString& name) const
{
    const TEntry* entry = LastEntry(NormalKey(path), name);
    return entry ? entry->Value : std::nullopt;
}

void TRegFile::AddKey(const QString& path)
{
    const QString key = NormalKey(path);
    // A blank path names no key: "[]" would read back as nothing.
    if (key.isEmpty() || LastSection(key))
        return;
    TSection& last = FSections.last();
    // A file with no lines at all gets the version line first. A blank line then separates the new
    // header from what comes before it, unless one is already there. Starting from an empty file,
    // AddKey("HKEY_CURRENT_USER\X") gives the version line, a blank line and
    // "[HKEY_CURRENT_USER\X]".
    const bool emptyFile = FSections.size() == 1 && last.Entries.isEmpty();
    if (emptyFile)
        last.Entries.append(TEntry{{VersionLine}, {}, {}});
    if (last.Entries.isEmpty() || !IsBlank(last.Entries.last().Lines))
        last.Entries.append(TEntry{{QString()}, {}, {}});
    TSection section;
    section.Path = key;
    section.Entries.append(TEntry{{QLatin1Char('[') + key + QLatin1Char(']')}, {}, {}});
    FSections.append(section);
}

void TRegFile::SetValue(const QString& path, const QString& name, const TRegValue& value)
{
    // An existing value keeps its entry and the spelling of its name, and its lines, continuation
    // lines included, become the one new line. A "-" deletion line is replaced the same way.
    if (TEntry* entry = LastEntry(path, name)) {
        entry->Lines = QStringList{ValueLine(*entry->Name, value)};
        entry->Value = value;
        return;
    }
    AddKey(path);
    TSection* section = LastSection(NormalKey(path));
    // The section is null only when path is blank, because AddKey then lists nothing.
    if (!section)
        return;
    // Inserts before the listing's trailing blank lines but never before the header at index 0:
    // for entries [header, value, blank] the new line goes to index 2.
    qsizetype at = section->Entries.size();
    while (at > 1 && IsBlank(section->Entries[at - 1].Lines))
        --at;
    section->Entries.insert(at, TEntry{{ValueLine(name, value)}, name, value});
}

QString TRegFile::ValueLine(const QString& name, const TRegValue& value)
{
    const QString head = name.isEmpty() ? QStringLiteral("@=")
                                        : QLatin1Char('"') + Escaped(name) + QStringLiteral("\"=");
    switch (value.Type) {
    case TRegValueType::String:
        // A line break cannot stand in a quoted text, so such text goes as hex.
        if (value.Text.contains(QLatin1Char('\n')) || value.Text.contains(QLatin1Char('\r')))
            return head + QStringLiteral("hex(1):") + HexText(Utf16Bytes(value.Text));
        return head + QLatin1Char('"') + Escaped(value.Text) + QLatin1Char('"');
    case TRegValueType::ExpandString:
        // Expandable text is always written as hex(2) UTF-16 bytes with a terminating NUL.
        return head + QStringLiteral("hex(2):") + HexText(Utf16Bytes(value.Text));
    case TRegValueType::DWord:
        // Writes eight lowercase hex digits: 255 gives "dword:000000ff".
        return head + QStringLiteral("dword:%1").arg(value.Number, 8, 16, QLatin1Char('0'));
    case TRegValueType::Other:
        break;
    }
    // For Other, writes the data text as it was read after "=", with any continuation lines
    // already joined into it.
    return head + value.Text;
}

const TRegFile::TSection* TRegFile::LastSection(const QString& path) const
{
    const QList<const TSection*> listings = Listings(path);
    // Returns the last live listing, which is where SetValue adds new lines.
    return listings.isEmpty() ? nullptr : listings.last();
}

TRegFile::TSection* TRegFile::LastSection(const QString& path)
{
    // The non-const overloads reuse the const lookups; the cast only removes the const that the
    // lookup added to *this.
    return const_cast<TSection*>(std::as_const(*this).LastSection(path));
}

const TRegFile::TEntry* TRegFile::LastEntry(const QString& key, const QString& name) const
{
    // Scans every live listing in file order and keeps the last match, so a later line with the
    // same name, a "-" deletion included, overrides earlier ones.
    const TEntry* found = nullptr;
    for (const TSection* section : Listings(key))
        for (const TEntry& entry : section->Entries)
            if (entry.Name && SameName(*entry.Name, name))
                found = &entry;
    return found;
}

TRegFile::TEntry* TRegFile::LastEntry(const QString& path, const QString& name)
{
    // Unlike the const overload, this one normalizes path itself, because SetValue passes the path
    // unnormalized.
    return const_cast<TEntry*>(std::as_const(*this).LastEntry(NormalKey(path), name));
}
