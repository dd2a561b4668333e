#include "script/CommaText.h"

#include "script/ControlChars.h"

namespace {

bool NeedsQuotes(const QString& item)
{
    for (const QChar c : item) {
        if (IsControlOrSpace(c) || c == u'"' || c == u',')
            return true;
    }
    return false;
}

// Inner quotes are doubled.
void AppendQuoted(QString& text, QStringView item)
{
    text.append(u'"');
    for (qsizetype quote = item.indexOf(u'"'); quote >= 0; quote = item.indexOf(u'"')) {
        text.append(item.left(quote + 1));
        text.append(u'"');
        item = item.sliced(quote + 1);
    }
    text.append(item);
    text.append(u'"');
}

// A NUL ends the text, as it did for the 8-bit strings the format came from;
// it also keeps the reader from stalling on a character no rule consumes.
QStringView UpToNul(QStringView text)
{
    const qsizetype nul = text.indexOf(QChar(0));
    return nul < 0 ? text : text.left(nul);
}

// Reads the comma text of one line, keeping the position between items.
class TCommaReader {
public:
    explicit TCommaReader(QStringView text) : FText(UpToNul(text)) {}

    QStringList ReadAll()
    {
        QStringList items;
        SkipBlanks();
        while (FPos < FText.size()) {
            items.append(FText[FPos] == u'"' ? ReadQuoted() : ReadPlain());
            SkipBlanks();
            if (FPos < FText.size() && FText[FPos] == u',') {
                ++FPos;
                SkipBlanks();
            }
        }
        return items;
    }

private:
    void SkipBlanks()
    {
        while (FPos < FText.size() && IsControlOrSpace(FText[FPos]))
            ++FPos;
    }

    // Copies the quoted text a run at a time, up to each quote.
    QString ReadQuoted()
    {
        QString item;
        ++FPos;   // opening quote
        while (FPos < FText.size()) {
            qsizetype quote = FText.indexOf(u'"', FPos);
            if (quote < 0)
                quote = FText.size();
            item.append(FText.sliced(FPos, quote - FPos));
            FPos = qMin(quote + 1, FText.size());
            if (FPos >= FText.size() || FText[FPos] != u'"')
                break;
            item.append(u'"');   // a doubled quote
            ++FPos;
        }
        return item;
    }

    QString ReadPlain()
    {
        const qsizetype start = FPos;
        while (FPos < FText.size() && !IsControlOrSpace(FText[FPos]) && FText[FPos] != u',')
            ++FPos;
        return FText.sliced(start, FPos - start).toString();
    }

    QStringView FText;
    qsizetype FPos = 0;
};

} // namespace

QString ToCommaText(const QStringList& items)
{
    if (items.size() == 1 && items.first().isEmpty())
        return QStringLiteral("\"\"");
    qsizetype size = items.size();
    for (const QString& item : items)
        size += item.size() + 2;
    QString text;
    text.reserve(size);
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (i > 0)
            text.append(u',');
        if (NeedsQuotes(items[i]))
            AppendQuoted(text, items[i]);
        else
            text.append(items[i]);
    }
    return text;
}

QStringList FromCommaText(QStringView text)
{
    return TCommaReader(text).ReadAll();
}
