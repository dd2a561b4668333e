#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// The text of a registry export file (".reg", "Windows Registry Editor
// Version 5.00"), kept line by line so that a change rewrites only the lines it
// concerns: lines this class does not understand, foreign keys and values of
// types it does not read all survive a round trip unchanged.
//
// Key paths are full, root included ("HKEY_CURRENT_USER\Software\..."), and
// are compared, like value names, without regard to letter case. A key listed
// more than once counts as one; a value listed more than once takes its last
// line, as an import of the file would. Likewise a deletion ("[-path]") removes
// the key, the keys below it and their values as far as read before it; a
// later listing brings the key back.
//
// Understood value lines: "name"="text" (REG_SZ, with \\ and \" escapes),
// "name"=dword:hhhhhhhh (REG_DWORD), "name"=hex(2):... (REG_EXPAND_SZ, UTF-16LE
// bytes), any other "name"=hex...: data (kept, type Other), "name"=- (a
// deletion: no value) and @= for the unnamed value. Hex data may continue on
// following lines after a trailing backslash, as long as those lines hold hex
// data; a backslash before any other line (a key, a value, a blank line) ends
// the data there. A value line whose data cannot be read counts as no value.

enum class TRegValueType { String, ExpandString, DWord, Other };

struct TRegValue {
    TRegValueType Type = TRegValueType::String;
    QString Text;        // String, ExpandString
    quint32 Number = 0;  // DWord
};

class TRegFile {
public:
    static TRegFile Parse(const QString& text);
    // The file's text with CR LF line ends; a new file starts with the
    // editor's version line.
    QString ToText() const;

    // A key exists when it is listed, or when a key below it is.
    bool HasKey(const QString& path) const;
    // Value names of the key in the order of their first line.
    QStringList ValueNames(const QString& path) const;
    std::optional<TRegValue> Value(const QString& path, const QString& name) const;

    // Lists the key at the end of the file unless it is listed already.
    // A blank path (blanks and backslashes only) names no key: this and
    // SetValue then change nothing.
    void AddKey(const QString& path);
    // Replaces the value's last line, or adds a line at the end of the key's
    // last listing (listing the key first when needed).
    void SetValue(const QString& path, const QString& name, const TRegValue& value);

    // The line a value is written as.
    static QString ValueLine(const QString& name, const TRegValue& value);

private:
    struct TEntry {
        QStringList Lines;               // as read, continuation lines included
        std::optional<QString> Name;     // set for value lines
        std::optional<TRegValue> Value;  // set when the data could be read
    };
    struct TSection {
        QString Path;        // empty for the lines before the first key
        bool Deleted = false;
        QList<TEntry> Entries;   // the header line is entry 0 of a key
    };

    // Sections before this index are ended by a later deletion of the key.
    qsizetype FirstLiveSection(const QString& key) const;
    // The key's listings that no later deletion ends, in file order.
    QList<const TSection*> Listings(const QString& key) const;
    const TSection* LastSection(const QString& path) const;
    TSection* LastSection(const QString& path);
    const TEntry* LastEntry(const QString& key, const QString& name) const;
    TEntry* LastEntry(const QString& path, const QString& name);

    QList<TSection> FSections{TSection{}};   // the lines before the first key first
};
