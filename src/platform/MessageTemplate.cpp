/*
 * Fills in message templates. TTemplateReader copies the pattern up to each "%", turns "%%" into
 * one "%", and hands every other placeholder to Placeholder. Placeholder reads an optional index,
 * alignment and width, then takes the next argument and checks its kind against the type letter.
 * The position FNext carries over between placeholders, so an index moves the point from which
 * later placeholders continue. A malformed placeholder or an unsuitable argument throws through
 * Fail.
 */
#include "platform/MessageTemplate.h"

#include "platform/AsciiDigit.h"
#include "platform/Exception.h"

#include <vector>

namespace {

// Reads the decimal digits at text[at...]; -1 when there are none.
int ReadNumber(const QString& text, qsizetype& at)
{
    if (at >= text.size() || !IsAsciiDigit(text[at]))
        return -1;
    int value = 0;
    while (at < text.size() && IsAsciiDigit(text[at])) {
        // The value is capped, so "99999999" gives 1048576 instead of overflowing the int.
        value = qMin(value * 10 + (text[at].unicode() - u'0'), 1 << 20);
        ++at;
    }
    return value;
}

class TTemplateReader {
public:
    TTemplateReader(const QString& pattern, std::initializer_list<TTemplateArg> args)
        : FPattern(pattern), FArgs(args)
    {
    }

    QString Result()
    {
        QString out;
        out.reserve(FPattern.size() + 32);
        qsizetype at = 0;
        while (at < FPattern.size()) {
            const qsizetype percent = FPattern.indexOf(QLatin1Char('%'), at);
            if (percent < 0) {
                out += QStringView(FPattern).mid(at);
                break;
            }
            out += QStringView(FPattern).mid(at, percent - at);
            at = percent + 1;
            // "%%" is caught before Placeholder, so "100%%" gives "100%".
            if (at < FPattern.size() && FPattern[at] == QLatin1Char('%')) {
                out += QLatin1Char('%');
                ++at;
                continue;
            }
            out += Placeholder(at);
        }
        return out;
    }

private:
    // The placeholder after a "%", from at; at moves past it.
    QString Placeholder(qsizetype& at)
    {
        int number = ReadNumber(FPattern, at);
        // A number followed by ":" is an index. In "%1:-3d" it sets FNext to 1, and the width 3 is
        // read after the "-".
        if (number >= 0 && at < FPattern.size() && FPattern[at] == QLatin1Char(':')) {
            FNext = number;
            ++at;
            number = -1;
        }
        const bool leftAligned = at < FPattern.size() && FPattern[at] == QLatin1Char('-');
        if (leftAligned) {
            ++at;
            number = ReadNumber(FPattern, at);
        } else if (number < 0) {
            // Without ":", the first number stays as the width: "%5s" pads to five characters.
            number = ReadNumber(FPattern, at);
        }
        const int width = qMax(number, 0);
        // A "%" at the very end, or a width with no type letter after it, fails here.
        if (at >= FPattern.size())
            Fail();
        const QChar type = FPattern[at++].toLower();
        const TTemplateArg& arg = Take();
        QString value;
        if (type == QLatin1Char('s') && !arg.IsNumber())
            value = arg.Text();
        else if (type == QLatin1Char('d') && arg.IsNumber())
            value = QString::number(arg.Number());
        else
            Fail();
        // Longer values are not cut. For example, "%-4s" of "ab" gives "ab  ", and "%2d" of 123
        // gives "123".
        return leftAligned ? value.leftJustified(width) : value.rightJustified(width);
    }

    const TTemplateArg& Take()
    {
        if (FNext >= FArgs.size())
            Fail();
        // Each placeholder advances FNext; arguments left unused at the end are not an error.
        return FArgs[FNext++];
    }

    [[noreturn]] void Fail() const
    {
        throw Exception(QStringLiteral("Format '%1' invalid or incompatible with argument").arg(FPattern));
    }

    const QString& FPattern;
    std::vector<TTemplateArg> FArgs;
    std::size_t FNext = 0;
};

} // namespace

QString FormatTemplate(const QString& pattern, std::initializer_list<TTemplateArg> args)
{
    return TTemplateReader(pattern, args).Result();
}
