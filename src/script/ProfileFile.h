#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <initializer_list>
#include <vector>

// The content of a profile ("INI") file held in memory, with the single-key
// operations the script format is defined by. Loading and saving the file is
// the caller's business (see TextFile.h); this class only parses and
// serializes text. Not thread-safe: readers build indexes on first use.
// Lines are views into the parsed text or into the text of lines written
// since, so parsing copies nothing; the profile lives only as long as one
// load or save.
//
// Layout: a line "[name]" opens a section; a line "key=value" below it is a
// key. Section and key names match without regard to letter case, and blanks
// (spaces, tabs) around names and values are not part of them.
//
// Everything else is kept as it stands and written back unchanged: lines
// before the first section, blank lines, lines without "=" or with nothing
// before it (none of them is a key). Lines end at LF, a CR before it is
// dropped; a last line without a line end is a line like any other.
// Serializing ends every line with CR LF.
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
    // Views into the profile: valid while it lives and is not written to.
    struct TEntry {
        QStringView Key;
        QStringView Value;
    };

    TProfileFile() = default;
    explicit TProfileFile(const QString& text);
    // Lines and indexes point into the content, so a copy would point into
    // the original.
    TProfileFile(const TProfileFile&) = delete;
    TProfileFile& operator=(const TProfileFile&) = delete;
    TProfileFile(TProfileFile&&) = default;
    TProfileFile& operator=(TProfileFile&&) = default;

    // The value of the key: the text after the first "=", blanks removed at
    // both ends, then one pair of equal enclosing quotes (" or ') removed when
    // the value is at least two characters long. A missing section or key
    // gives defaultValue.
    QString ReadString(const QString& section, const QString& key,
                       const QString& defaultValue) const;

    // The key names of the section, in file order; empty for a missing section.
    QStringList ReadSectionKeys(const QString& section) const;

    // ReadSectionKeys and ReadString of each key, in one pass.
    QList<TEntry> ReadSectionEntries(const QString& section) const;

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
    // A name inside a line or header, compared without regard to letter
    // case. Views point into QString data owned by the profile, which never
    // changes in place, so no copy of the name is needed. The hash is taken
    // once: growing an index or probing it then never touches the text.
    class TName {
    public:
        explicit TName(QStringView text) : FText(text), FHash(Hash(text)) {}

        friend bool operator==(const TName& a, const TName& b)
        {
            return a.FHash == b.FHash && a.FText.compare(b.FText, Qt::CaseInsensitive) == 0;
        }
        friend size_t qHash(const TName& name, size_t seed) { return name.FHash ^ seed; }

    private:
        static size_t Hash(QStringView text);

        QStringView FText;
        size_t FHash;
    };

    struct TSection {
        QStringView Header;
        QList<QStringView> Lines;
        // Built on the first keyed access; a section only erased never needs it.
        mutable bool Indexed = false;
        mutable QHash<TName, qsizetype> KeyLines;    // key -> its first line
        mutable QList<qsizetype> FirstKeyLines;      // in file order

        TName Name() const;
        void BuildIndex() const;
        void SetLine(qsizetype line, QStringView text);
        void AddKeyLine(QStringView text);
    };

    QStringView Keep(std::initializer_list<QStringView> parts);
    void AddLine(QStringView line);
    TSection& AddSection(QStringView header);
    const TSection* FindSection(const QString& name) const;
    TSection* FindSection(const QString& name);
    void RebuildSectionIndex();

    QString FText;                 // the parsed text
    std::vector<QString> FWritten; // text of every line written since, in chunks
    QList<QStringView> FPreamble;
    std::vector<TSection> FSections;
    QHash<TName, size_t> FSectionIndex;   // name -> first section of that name
};
