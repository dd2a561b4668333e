/*
 * Escapes control characters so that a text prints as one line. OneLine scans for the first
 * control character and returns the text unchanged when there is none. Otherwise it copies the
 * clean prefix and escapes everything from that point on.
 */
#include "platform/OneLine.h"

namespace {

bool IsControl(char16_t c)
{
    return c < 0x20 || (c >= 0x7f && c <= 0x9f);
}

void AppendEscaped(QString& shown, char16_t c)
{
    switch (c) {
    case u'\r':
        shown += QLatin1String("\\r");
        return;
    case u'\n':
        shown += QLatin1String("\\n");
        return;
    case 0:
        shown += QLatin1String("\\0");
        return;
    default:
        // Any other control character becomes two lower-case hex digits: ESC gives "\x1b", DEL
        // gives "\x7f".
        shown += QStringLiteral("\\x%1").arg(uint(c), 2, 16, QLatin1Char('0'));
    }
}

} // namespace

QString OneLine(const QString& text)
{
    qsizetype first = 0;
    while (first < text.size() && !IsControl(text[first].unicode()))
        ++first;
    if (first == text.size())
        return text;  // the common case: nothing to copy
    QString shown = text.left(first);
    for (qsizetype i = first; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (IsControl(c))
            AppendEscaped(shown, c);
        else
            shown += text[i];
    }
    return shown;
}
