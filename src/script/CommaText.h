#pragma once

#include <QStringList>
#include <QStringView>

// The comma text of the script format: a list of items in one line.
//
// Writing quotes an item only when it holds a character of code 0..32, a
// double quote or a comma (inner quotes doubled); items are joined by single
// commas and an empty item is written as nothing, except that a list of one
// empty item is written as "".
//
// Reading skips blanks (codes 1..32) around items and commas; a quoted item
// runs to its closing quote (or to the end), an unquoted one to the first
// blank or comma. An empty last item (text ending in a comma) is lost, so
// callers that need a fixed item count write a marker for empty items. The
// text ends at its first NUL character.

QString ToCommaText(const QStringList& items);
QStringList FromCommaText(QStringView text);

// Reads comma text one item at a time, for callers that need only the first
// few items. The text must outlive the reader.
class TCommaTextReader {
public:
    explicit TCommaTextReader(QStringView text);

    bool AtEnd() const { return FPos >= FText.size(); }
    // The next item; an empty string at the end.
    QString Next();

private:
    void SkipBlanks();
    QString ReadQuoted();
    QString ReadPlain();

    QStringView FText;
    qsizetype FPos = 0;
};
