#include "script/ProfileFile.h"

#include "script/ControlChars.h"

namespace {

bool IsBlank(QChar c) { return c == u' ' || c == u'\t'; }

QStringView TrimBlanks(QStringView text)
{
    return TrimWhere(text, IsBlank);
}

// The key of a key line; empty for any other line.
QStringView KeyOf(QStringView line)
{
    const qsizetype equals = line.indexOf(u'=');
    return equals < 0 ? QStringView() : TrimBlanks(line.left(equals));
}

QStringView ValueOf(QStringView line)
{
    QStringView value = TrimBlanks(line.sliced(line.indexOf(u'=') + 1));
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'')
        && value.back() == value.front())
        value = value.sliced(1, value.size() - 2);
    return value;
}

// The name of a section header line; a null view for any other line.
QStringView SectionNameOf(QStringView line)
{
    const QStringView trimmed = TrimBlanks(line);
    if (!trimmed.startsWith(u'['))
        return QStringView();
    const qsizetype close = trimmed.indexOf(u']');
    if (close < 0)
        return QStringView();
    return TrimBlanks(trimmed.sliced(1, close - 1));
}

bool IsBlankLine(QStringView line) { return TrimBlanks(line).isEmpty(); }

constexpr qsizetype kChunkSize = 64 * 1024;

} // namespace

// ---- Names ----

// FNV-1a over the units with ASCII letters folded, then a final mix: QHash
// probes linearly from the low bits, and keys like "0".."99999" must not
// land in one long run. Letters outside ASCII all hash alike, so names that
// are equal without regard to case always hash equal.
size_t TProfileFile::TName::Hash(QStringView text)
{
    quint64 hash = 0xcbf29ce484222325ULL;
    for (const QChar c : text) {
        char16_t unit = c.unicode();
        if (unit >= u'A' && unit <= u'Z')
            unit += u'a' - u'A';
        else if (unit >= 0x80)
            unit = 0x80;
        hash = (hash ^ unit) * 0x100000001b3ULL;
    }
    hash ^= hash >> 33;
    hash *= 0xff51afd7ed558ccdULL;
    hash ^= hash >> 33;
    return size_t(hash);
}

// ---- Sections ----

TProfileFile::TName TProfileFile::TSection::Name() const
{
    return TName(SectionNameOf(Header));
}

void TProfileFile::TSection::BuildIndex() const
{
    if (Indexed)
        return;
    KeyLines.reserve(Lines.size());
    for (qsizetype i = 0; i < Lines.size(); ++i) {
        const QStringView key = KeyOf(Lines[i]);
        if (key.isEmpty())
            continue;
        const TName name(key);
        if (!KeyLines.contains(name)) {
            KeyLines.insert(name, i);
            FirstKeyLines.append(i);
        }
    }
    Indexed = true;
}

// The index entry is re-pointed at the new text of the key's line.
void TProfileFile::TSection::SetLine(qsizetype line, QStringView text)
{
    KeyLines.remove(TName(KeyOf(Lines[line])));
    Lines[line] = text;
    KeyLines.insert(TName(KeyOf(text)), line);
}

// Only blank lines follow the insertion point, so no key line moves and the
// indexes stay valid.
void TProfileFile::TSection::AddKeyLine(QStringView text)
{
    qsizetype position = Lines.size();
    while (position > 0 && IsBlankLine(Lines[position - 1]))
        --position;
    Lines.insert(position, text);
    KeyLines.insert(TName(KeyOf(text)), position);
    FirstKeyLines.append(position);
}

// ---- Profile ----

TProfileFile::TProfileFile(const QString& text) : FText(text)
{
    const QStringView all(FText);
    qsizetype start = 0;
    while (start < all.size()) {
        qsizetype end = all.indexOf(u'\n', start);
        const qsizetype next = end < 0 ? all.size() : end + 1;
        if (end < 0)
            end = all.size();
        if (end > start && all[end - 1] == u'\r')
            --end;
        AddLine(all.sliced(start, end - start));
        start = next;
    }
}

// Lines written are kept for the life of the profile, even once replaced
// (one save writes each key once), packed into chunks that are filled only
// within their capacity: they never move, so views into them stay valid.
QStringView TProfileFile::Keep(std::initializer_list<QStringView> parts)
{
    qsizetype size = 0;
    for (const QStringView part : parts)
        size += part.size();
    if (FWritten.empty() || FWritten.back().capacity() - FWritten.back().size() < size) {
        FWritten.emplace_back();
        FWritten.back().reserve(std::max(kChunkSize, size));
    }
    QString& chunk = FWritten.back();
    const qsizetype start = chunk.size();
    for (const QStringView part : parts)
        chunk.append(part);
    return QStringView(chunk).sliced(start, size);
}

void TProfileFile::AddLine(QStringView line)
{
    if (!SectionNameOf(line).isNull())
        AddSection(line);
    else if (FSections.empty())
        FPreamble.append(line);
    else
        FSections.back().Lines.append(line);
}

TProfileFile::TSection& TProfileFile::AddSection(QStringView header)
{
    TSection section;
    section.Header = header;
    FSections.push_back(std::move(section));
    const TName name = FSections.back().Name();
    if (!FSectionIndex.contains(name))
        FSectionIndex.insert(name, FSections.size() - 1);
    return FSections.back();
}

const TProfileFile::TSection* TProfileFile::FindSection(const QString& name) const
{
    const auto found = FSectionIndex.constFind(TName(TrimBlanks(name)));
    if (found == FSectionIndex.constEnd())
        return nullptr;
    const TSection& section = FSections[*found];
    section.BuildIndex();
    return &section;
}

TProfileFile::TSection* TProfileFile::FindSection(const QString& name)
{
    return const_cast<TSection*>(std::as_const(*this).FindSection(name));
}

QString TProfileFile::ReadString(const QString& section, const QString& key,
                                 const QString& defaultValue) const
{
    const TSection* found = FindSection(section);
    if (!found)
        return defaultValue;
    const auto line = found->KeyLines.constFind(TName(TrimBlanks(key)));
    return line == found->KeyLines.constEnd() ? defaultValue
                                               : ValueOf(found->Lines[*line]).toString();
}

QStringList TProfileFile::ReadSectionKeys(const QString& section) const
{
    QStringList keys;
    if (const TSection* found = FindSection(section)) {
        keys.reserve(found->FirstKeyLines.size());
        for (const qsizetype line : found->FirstKeyLines)
            keys.append(KeyOf(found->Lines[line]).toString());
    }
    return keys;
}

void TProfileFile::ForEachEntry(
    const QString& section, const std::function<void(QStringView, QStringView)>& visit) const
{
    if (const TSection* found = FindSection(section)) {
        for (const qsizetype line : found->FirstKeyLines)
            visit(KeyOf(found->Lines[line]), ValueOf(found->Lines[line]));
    }
}

void TProfileFile::WriteString(const QString& section, const QString& key, const QString& value)
{
    TSection* found = FindSection(section);
    if (!found) {
        found = &AddSection(Keep({u"[", section, u"]"}));
        found->Indexed = true;   // nothing to index yet
    }
    const auto line = found->KeyLines.constFind(TName(TrimBlanks(key)));
    if (line != found->KeyLines.constEnd()) {
        // The key keeps its spelling in the file.
        found->SetLine(*line, Keep({KeyOf(found->Lines[*line]), u"=", value}));
    } else {
        found->AddKeyLine(Keep({key, u"=", value}));
    }
}

void TProfileFile::EraseSection(const QString& section)
{
    const TName name{TrimBlanks(section)};
    std::erase_if(FSections, [&name](const TSection& s) { return s.Name() == name; });
    RebuildSectionIndex();
}

void TProfileFile::RebuildSectionIndex()
{
    FSectionIndex.clear();
    for (size_t i = 0; i < FSections.size(); ++i) {
        if (!FSectionIndex.contains(FSections[i].Name()))
            FSectionIndex.insert(FSections[i].Name(), i);
    }
}

QString TProfileFile::ToText() const
{
    static const QString kLineEnd = QStringLiteral("\r\n");
    qsizetype size = 0;
    const auto countLines = [&size](const QList<QStringView>& lines) {
        for (const QStringView line : lines)
            size += line.size() + kLineEnd.size();
    };
    countLines(FPreamble);
    for (const TSection& section : FSections) {
        size += section.Header.size() + kLineEnd.size();
        countLines(section.Lines);
    }

    QString text;
    text.reserve(size);
    const auto appendLine = [&text](QStringView line) {
        text.append(line);
        text.append(kLineEnd);
    };
    for (const QStringView line : FPreamble)
        appendLine(line);
    for (const TSection& section : FSections) {
        appendLine(section.Header);
        for (const QStringView line : section.Lines)
            appendLine(line);
    }
    return text;
}
