#include "script/ProfileFile.h"

namespace {

bool IsBlank(QChar c) { return c == u' ' || c == u'\t'; }

QStringView TrimBlanks(QStringView text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && IsBlank(text[start]))
        ++start;
    while (end > start && IsBlank(text[end - 1]))
        --end;
    return text.sliced(start, end - start);
}

QString Folded(QStringView name) { return name.toString().toCaseFolded(); }

// The key of a key line; a null string for any other line.
QString KeyOf(QStringView line)
{
    const qsizetype equals = line.indexOf(u'=');
    if (equals < 0)
        return QString();
    const QStringView key = TrimBlanks(line.left(equals));
    return key.isEmpty() ? QString() : key.toString();
}

QString ValueOf(QStringView line)
{
    QStringView value = TrimBlanks(line.sliced(line.indexOf(u'=') + 1));
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'')
        && value.back() == value.front())
        value = value.sliced(1, value.size() - 2);
    return value.toString();
}

// The name of a section header line; a null string for any other line.
QString SectionNameOf(QStringView line)
{
    const QStringView trimmed = TrimBlanks(line);
    if (!trimmed.startsWith(u'['))
        return QString();
    const qsizetype close = trimmed.indexOf(u']');
    if (close < 0)
        return QString();
    return TrimBlanks(trimmed.sliced(1, close - 1)).toString();
}

bool IsBlankLine(QStringView line) { return TrimBlanks(line).isEmpty(); }

// Duplicates never replace the first entry of a name.
template <typename Value>
void InsertFirst(QHash<QString, Value>& hash, const QString& key, Value value)
{
    if (!hash.contains(key))
        hash.insert(key, value);
}

} // namespace

TProfileFile::TProfileFile(const QString& text)
{
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = text.indexOf(u'\n', start);
        const qsizetype next = end < 0 ? text.size() : end + 1;
        if (end < 0)
            end = text.size();
        if (end > start && text[end - 1] == u'\r')
            --end;
        AddLine(text.sliced(start, end - start));
        start = next;
    }
}

void TProfileFile::AddLine(const QString& line)
{
    const QString sectionName = SectionNameOf(line);
    if (!sectionName.isNull()) {
        AddSection(line, sectionName);
        return;
    }
    if (FSections.empty()) {
        FPreamble.append(line);
        return;
    }
    TSection& section = FSections.back();
    const QString key = KeyOf(line);
    if (!key.isNull())
        InsertFirst(section.KeyLines, Folded(key), section.Lines.size());
    section.Lines.append(line);
}

TProfileFile::TSection& TProfileFile::AddSection(const QString& header, const QString& name)
{
    InsertFirst(FSectionIndex, Folded(name), FSections.size());
    FSections.push_back(TSection{header, Folded(name), {}, {}});
    return FSections.back();
}

const TProfileFile::TSection* TProfileFile::FindSection(const QString& name) const
{
    const auto found = FSectionIndex.constFind(Folded(name));
    return found == FSectionIndex.constEnd() ? nullptr : &FSections[*found];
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
    const auto line = found->KeyLines.constFind(Folded(key));
    if (line == found->KeyLines.constEnd())
        return defaultValue;
    return ValueOf(found->Lines[*line]);
}

QStringList TProfileFile::ReadSectionKeys(const QString& section) const
{
    QStringList keys;
    const TSection* found = FindSection(section);
    if (!found)
        return keys;
    for (qsizetype i = 0; i < found->Lines.size(); ++i) {
        const QString key = KeyOf(found->Lines[i]);
        if (!key.isNull() && found->KeyLines.value(Folded(key)) == i)
            keys.append(key);
    }
    return keys;
}

void TProfileFile::WriteString(const QString& section, const QString& key, const QString& value)
{
    TSection* found = FindSection(section);
    if (!found)
        found = &AddSection(u'[' + section + u']', section);
    const QString folded = Folded(key);
    const auto line = found->KeyLines.constFind(folded);
    if (line != found->KeyLines.constEnd()) {
        QString& text = found->Lines[*line];
        text = KeyOf(text) + u'=' + value;
        return;
    }
    // Trailing blank lines hold no keys, so the indexes in KeyLines stay valid.
    qsizetype position = found->Lines.size();
    while (position > 0 && IsBlankLine(found->Lines[position - 1]))
        --position;
    found->Lines.insert(position, key + u'=' + value);
    found->KeyLines.insert(folded, position);
}

void TProfileFile::EraseSection(const QString& section)
{
    const QString folded = Folded(section);
    std::erase_if(FSections, [&folded](const TSection& s) {
        return s.FoldedName == folded;
    });
    RebuildSectionIndex();
}

void TProfileFile::RebuildSectionIndex()
{
    FSectionIndex.clear();
    for (size_t i = 0; i < FSections.size(); ++i)
        InsertFirst(FSectionIndex, FSections[i].FoldedName, i);
}

QString TProfileFile::ToText() const
{
    static const QString kLineEnd = QStringLiteral("\r\n");
    QString text;
    const auto appendLine = [&text](const QString& line) {
        text.append(line);
        text.append(kLineEnd);
    };
    for (const QString& line : FPreamble)
        appendLine(line);
    for (const TSection& section : FSections) {
        appendLine(section.Header);
        for (const QString& line : section.Lines)
            appendLine(line);
    }
    return text;
}
