#include "ftp/FtpReplies.h"

#include "platform/AsciiDigit.h"

namespace {

bool OpensMultiLineReply(const QString& line)
{
    return line.size() >= 4 && IsAsciiDigit(line[0]) && IsAsciiDigit(line[1]) && IsAsciiDigit(line[2])
        && line[3] == QLatin1Char('-');
}

bool ContinuesByShape(const QString& line)
{
    return line.startsWith(QLatin1Char(' ')) || (line.size() >= 4 && line[3] == QLatin1Char('-'));
}

bool ClosesMultiLineReply(const QString& code, const QString& line)
{
    return line.startsWith(code) && (line.size() == 3 || line[3] != QLatin1Char('-'));
}

} // namespace

bool ReplyGoesOn(const QString& replyLine, const QString& lastLine)
{
    if (lastLine.isEmpty())
        return false;
    if (ContinuesByShape(lastLine))
        return true;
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
    while (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r')))
        text.chop(1);
    return text;
}
