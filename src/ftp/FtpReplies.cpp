/*
 * Parses replies on the FTP control connection: whether a line carries a reply code, where a
 * multi-line reply ends, the port of a PASV or EPSV reply and the quoted folder of a PWD reply.
 * The helpers in the anonymous namespace test the shape of single lines, and the public functions
 * combine them. Each parser returns 0 or an empty string when the reply lacks what it seeks. The
 * one exception is PassivePort, which raises Exception when a port field is not an integer.
 */
#include "ftp/FtpReplies.h"

#include "platform/AsciiDigit.h"

namespace {

bool OpensMultiLineReply(const QString& line)
{
    // A line such as "211-Features" opens a multi-line reply; "211 End" does not.
    return line.size() >= 4 && IsAsciiDigit(line[0]) && IsAsciiDigit(line[1]) && IsAsciiDigit(line[2])
        && line[3] == QLatin1Char('-');
}

bool ContinuesByShape(const QString& line)
{
    // Continuation lines are recognised by shape alone, whatever the opening code: a leading
    // space, or "-" in the fourth place as in "250-next".
    return line.startsWith(QLatin1Char(' ')) || (line.size() >= 4 && line[3] == QLatin1Char('-'));
}

bool ClosesMultiLineReply(const QString& code, const QString& line)
{
    // For code "211", the lines "211 End", a bare "211" and also "2110" close the reply, because
    // only the fourth character is checked against "-"; "211-more" does not close it.
    return line.startsWith(code) && (line.size() == 3 || line[3] != QLatin1Char('-'));
}

bool IsPortField(int value)
{
    return value >= 0 && value <= 255;
}

// A port number field of a PASV reply.
int ToInteger(const QString& field)
{
    bool ok = false;
    const int value = field.trimmed().toInt(&ok);
    if (!ok)
        throw Exception(QStringLiteral("'%1' is not a valid integer value").arg(field));
    return value;
}

} // namespace

int ExtendedPassivePort(const QString& reply)
{
    const qsizetype open = reply.indexOf(QLatin1Char('('));
    // A "(" as the last character returns 0 here, before reply.at(open + 1) could read past the
    // end.
    if (open < 0 || open + 1 >= reply.size())
        return 0;
    const QChar delimiter = reply.at(open + 1);
    const QString fields = reply.mid(open + 1);
    bool ok = false;
    const int port = NthField(fields, delimiter, 4).toInt(&ok);
    return ok && port >= 1 && port <= 65535 ? port : 0;
}

QString QuotedFolderOf(const QString& reply)
{
    qsizetype at = reply.indexOf(QLatin1Char('"'));
    if (at < 0)
        return QString();
    QString folder;
    for (++at; at < reply.size(); ++at) {
        const QChar c = reply.at(at);
        if (c == QLatin1Char('"')) {
            // A doubled quote stands for one: 257 "/a ""b""" yields /a "b".
            if (at + 1 < reply.size() && reply.at(at + 1) == QLatin1Char('"')) {
                folder += c;
                ++at;
                continue;
            }
            return folder;
        }
        // A control character or DEL anywhere inside the quotes makes the whole result empty, not
        // just shortened.
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return QString();
        folder += c;
    }
    return QString();   // no closing quote
}

int PassivePort(const QString& reply)
{
    const int high = ToInteger(NthField(reply, QLatin1Char(','), 5));
    // For "(192,168,0,1,26,42)", the fifth comma field is "26" and the sixth is "42)", cut at ")"
    // to "42"; the result is 42 + 256 * 26 = 6698.
    const int low = ToInteger(NthField(NthField(reply, QLatin1Char(','), 6), QLatin1Char(')'), 1));
    // A field beyond a byte would wrap to some other port.
    if (!IsPortField(high) || !IsPortField(low) || (high == 0 && low == 0))
        return 0;
    return low + 256 * high;
}

bool ReplyGoesOn(const QString& replyLine, const QString& lastLine)
{
    // An empty last line always ends the reply, even inside an open "xyz-" reply.
    if (lastLine.isEmpty())
        return false;
    if (ContinuesByShape(lastLine))
        return true;
    // Only a reply opened with "xyz-" waits for a closing line with the same three digits.
    return OpensMultiLineReply(replyLine) && !ClosesMultiLineReply(replyLine.left(3), lastLine);
}

bool HasReplyCode(const QString& replyLine)
{
    // Replies are 1xx to 5xx; "600" or "099" would otherwise pass as success.
    return replyLine.size() >= 3 && replyLine[0] >= QLatin1Char('1') && replyLine[0] <= QLatin1Char('5')
        && IsAsciiDigit(replyLine[1]) && IsAsciiDigit(replyLine[2])
        && (replyLine.size() == 3 || !IsAsciiDigit(replyLine[3]));
}

QString WithoutLineEnd(const QString& line)
{
    QString text = line;
    // Every trailing CR and LF is removed, so "text\r\n\r\n" becomes "text".
    while (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r')))
        text.chop(1);
    return text;
}

