/*
 * Reads version values from a text block kept in a named section of an ELF64 little-endian
 * executable. The constructor finds the section through the file's section header table
 * (FindSection), reads it with bounds checks (ReadRange), keeps the text up to its first zero byte
 * in FBuffer and parses the translation line. GetValue then builds a path from the chosen string
 * table and the key's text and looks it up with Query. FNotFound, set in the constructor, makes
 * every later value empty.
 */
#include "desktop/VerInfo.h"

#include <QFile>
#include <QtEndian>

namespace {

const char SectionName[] = ".vellomat_version";
const QString TranslationPath = QStringLiteral("\\VarFileInfo\\Translation");
const QString StringTables = QStringLiteral("\\StringFileInfo\\");
const QString FallbackTable = QStringLiteral("040904E4");

// Nothing this program reads from an executable comes near these sizes; they
// keep a crafted header from making us allocate without bound.
constexpr quint64 MaxTableBytes = 16u << 20;
// The block cap sits far below the table cap; sections bigger than it raise instead of being read.
constexpr quint64 MaxBlockBytes = 1u << 20;

constexpr int ElfHeaderSize = 64;
constexpr quint64 SectionHeaderSize = 64;
// SHT_NOBITS sections take no room in the file, so their size counts as 0.
constexpr quint32 ShtNobits = 8;

struct TSection {
    quint64 Offset = 0;
    quint64 Size = 0;
};

template <class T>
T At(const QByteArray& bytes, qsizetype offset)
{
    // The caller keeps offset plus the size of T inside bytes.
    return qFromLittleEndian<T>(bytes.constData() + offset);
}

// size bytes at offset, or nothing when they do not all lie in the file.
std::optional<QByteArray> ReadRange(QFile& file, quint64 offset, quint64 size, quint64 limit)
{
    const quint64 fileSize = quint64(file.size());
    // Checked in this order so that fileSize - offset cannot wrap: for a 100-byte file, offset 90
    // and size 20 fail because 20 exceeds the 10 bytes left.
    if (size > limit || offset > fileSize || size > fileSize - offset || !file.seek(qint64(offset)))
        return std::nullopt;
    QByteArray bytes = file.read(qint64(size));
    if (quint64(bytes.size()) != size)
        return std::nullopt;
    return bytes;
}

// The named section's place as its header gives it, or nothing for a file
// that is no little-endian ELF64 file, has no such section, or whose section
// table or name table does not lie in the file.
std::optional<TSection> FindSection(QFile& file, const QByteArray& name)
{
    const std::optional<QByteArray> header = ReadRange(file, 0, ElfHeaderSize, ElfHeaderSize);
    // Byte 4 is the ELF class (2 for 64-bit) and byte 5 the data encoding (1 for little-endian).
    if (!header || !header->startsWith("\x7f" "ELF") || header->at(4) != 2 || header->at(5) != 1)
        return std::nullopt;
    // e_shoff, e_shentsize, e_shnum and e_shstrndx of the ELF64 header: where the section table
    // lies, its entry size and count, and which entry holds the section names.
    const auto tableOffset = At<quint64>(*header, 0x28);
    const auto entrySize = At<quint16>(*header, 0x3A);
    const auto count = At<quint16>(*header, 0x3C);
    const auto namesIndex = At<quint16>(*header, 0x3E);
    // Entries shorter than the 64 bytes of an ELF64 section header would let the reads below run
    // past an entry.
    if (entrySize < SectionHeaderSize || namesIndex >= count)
        return std::nullopt;
    const std::optional<QByteArray> table = ReadRange(file, tableOffset, quint64(count) * entrySize, MaxTableBytes);
    if (!table)
        return std::nullopt;
    const auto section = [&](int i) {
        const qsizetype at = qsizetype(i) * entrySize;
        // Offset at 0x18 and size at 0x20 of the entry; the type at 4 decides whether the size
        // counts.
        return TSection{At<quint64>(*table, at + 0x18),
                        At<quint32>(*table, at + 4) == ShtNobits ? 0 : At<quint64>(*table, at + 0x20)};
    };
    const TSection namesSection = section(namesIndex);
    const std::optional<QByteArray> names = ReadRange(file, namesSection.Offset, namesSection.Size, MaxTableBytes);
    if (!names)
        return std::nullopt;
    for (int i = 0; i < count; ++i) {
        // The entry's first field is its name's offset into the name section.
        const auto nameAt = At<quint32>(*table, qsizetype(i) * entrySize);
        // The name with its closing zero, so that a cut-off name never matches.
        if (nameAt < quint64(names->size())
            && QByteArrayView(*names).sliced(qsizetype(nameAt))
                   .startsWith(QByteArrayView(name.constData(), name.size() + 1)))
            return section(i);
    }
    return std::nullopt;
}

} // namespace

TVerInfo::TVerInfo(const QString& fileName, bool raiseIfMissing)
{
    QFile file(fileName);
    std::optional<TSection> section;
    if (file.open(QIODevice::ReadOnly))
        section = FindSection(file, SectionName);
    // Capping at one byte over the block limit keeps FSize positive for oversized sections, which
    // then fail in ReadRange below and raise rather than count as missing.
    FSize = section ? qint64(qMin(section->Size, MaxBlockBytes + 1)) : 0;
    FNotFound = FSize <= 0;
    if (raiseIfMissing && FNotFound)
        throw EVerInfoError(QStringLiteral("File not found or unaccessable."));
    if (FNotFound)
        return;

    const std::optional<QByteArray> block = ReadRange(file, section->Offset, section->Size, MaxBlockBytes);
    if (!block)
        throw EVerInfoError(QStringLiteral("Cannot obtain version info."));
    FBuffer = *block;
    // Everything from the first zero byte on is dropped; without a zero byte the whole section is
    // kept.
    FBuffer.truncate(FBuffer.indexOf('\0') < 0 ? FBuffer.size() : FBuffer.indexOf('\0'));

    const std::optional<QString> translation = Query(TranslationPath);
    FNoTranslation = !translation;
    const QString first = translation ? translation->section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty)
                                      : QString();
    bool ok = first.size() == 8;
    // Only the first blank-separated pair is used: "0C0904E4" gives Language 0x0C09 and CodePage
    // 0x04E4. A first item that is not exactly eight hex digits leaves FTranslation empty while
    // FNoTranslation stays false.
    const uint pair = ok ? first.toUInt(&ok, 16) : 0;
    if (ok)
        FTranslation = TTranslation{quint16(pair >> 16), quint16(pair & 0xFFFF)};
    // A block with neither a translation line nor the fallback table has no values to offer.
    if (FNoTranslation && !HasTable(StringTables + FallbackTable))
        FNotFound = true;
}

QString TVerInfo::KeyText(TVerInfoKey key)
{
    static const char* const Texts[] = {
        "\\CompanyName",     "\\Comments",       "\\FileDescription",  "\\FileVersion",
        "\\InternalName",    "\\LegalCopyright", "\\LegalTrademarks",  "\\OriginalFilename",
        "\\ProductVersion",  "\\ProductName",    "\\Author"};
    // Texts follows the order of TVerInfoKey; a value outside that range gives an empty key text.
    return key >= viCompanyName && key <= viAuthor ? QString::fromLatin1(Texts[key]) : QString();
}

QString TVerInfo::GetValue(TVerInfoKey key) const
{
    if (FNotFound)
        return QString();
    // Language 0x0C09 with code page 0x04E4 formats back to "0C0904E4"; a missing or unreadable
    // translation falls back to 040904E4.
    const QString table = FNoTranslation || !FTranslation
                              ? FallbackTable
                              : QStringLiteral("%1%2")
                                    .arg(FTranslation->Language, 4, 16, QLatin1Char('0'))
                                    .arg(FTranslation->CodePage, 4, 16, QLatin1Char('0'))
                                    .toUpper();
    return Query(StringTables + table + KeyText(key)).value_or(QString());
}

std::optional<QString> TVerInfo::Query(const QString& path) const
{
    const QString text = QString::fromUtf8(FBuffer);
    // Lines may end in CR LF; the first line whose path matches wins, and only the first "="
    // splits, so a value may itself hold "=".
    for (QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals >= 0 && line.left(equals).compare(path, Qt::CaseInsensitive) == 0)
            return line.mid(equals + 1).toString();
    }
    return std::nullopt;
}

bool TVerInfo::HasTable(const QString& path) const
{
    // The trailing backslash keeps a table name from matching a longer one that begins with it.
    const QString prefix = path + QLatin1Char('\\');
    const QString text = QString::fromUtf8(FBuffer);
    for (QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
        if (line.startsWith(prefix, Qt::CaseInsensitive))
            return true;
    }
    return false;
}
