#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <vector>

// The content of a profile ("INI") file held in memory, with the single-key
// operations the script format is defined by. Loading and saving the file is
// the caller's business (see TextFile.h); this class only parses and
// serializes text.
//
// Layout: a line "[name]" opens a section; a line "key=value" below it is a
// key. Section and key names match without regard to letter case, and blanks
// (spaces, tabs) around names and values are not part of them.
//
// Everything else is kept as it stands and written back unchanged: lines
// before the first section, blank lines, lines without "=" (none of them is a
// key). Lines end at LF, a CR before it is dropped; a last line without a line
// end is a line like any other. Serializing ends every line with CR LF.
//
// Duplicates: a key that appears twice in a section is one key, listed at and
// read from its first line; the later lines are kept but never read. Of
// several sections of one name the first is the section for reading, listing
// and writing; erasing removes every section of that name, so a save that
// erases and rewrites a section leaves no stale copy behind.
//
// Nothing is truncated: every key is listed and every value returned whole.
class TProfileFile {
public:
    TProfileFile() = default;
    explicit TProfileFile(const QString& text);

    // The value of the key: the text after the first "=", blanks removed at
    // both ends, then one pair of equal enclosing quotes (" or ') removed when
    // the value is at least two characters long. A missing section or key
    // gives defaultValue.
    QString ReadString(const QString& section, const QString& key,
                       const QString& defaultValue) const;

    // The key names of the section, in file order; empty for a missing section.
    QStringList ReadSectionKeys(const QString& section) const;

    // Replaces the value of an existing key in place; otherwise adds
    // "key=value" after the section's last non-blank line, and a missing
    // section at the end. The value is written unchanged. The key must not
    // hold "=" or a line break.
    void WriteString(const QString& section, const QString& key, const QString& value);

    // Removes every section of that name: headers and all their lines.
    void EraseSection(const QString& section);

    // The whole content, every line ended by CR LF.
    QString ToText() const;

private:
    struct TSection {
        QString Header;
        QString FoldedName;
        QStringList Lines;
        QHash<QString, qsizetype> KeyLines;   // folded key -> its first line
    };

    void AddLine(const QString& line);
    TSection& AddSection(const QString& header, const QString& name);
    const TSection* FindSection(const QString& name) const;
    TSection* FindSection(const QString& name);
    void RebuildSectionIndex();

    QStringList FPreamble;
    std::vector<TSection> FSections;
    QHash<QString, size_t> FSectionIndex;     // folded name -> first section
};
