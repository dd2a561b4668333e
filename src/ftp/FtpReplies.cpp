#include "ftp/FtpReplies.h"

namespace {

bool IsAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

bool OpensMultiLineReply(const QString& line)
{
    return line.size() >= 4 && IsAsciiDigit(line[0]) && IsAsciiDigit(line[1]) && IsAsciiDigit(line[2])
        && line[3] == QLatin1Char('-');
}

bool ContinuesByShape(const QString& line)
{
    return line.startsWith(QLatin1Char(' ')) || (line.size() >= 4 && line[3] == QLatin1Char('-'));
}

} // namespace

TCmdType ClassifyCommand(const QString& command)
{
    const QString word = NthField(command, QLatin1Char(' '), 1) + QLatin1Char(' ');
    if (word == QLatin1String("CWD "))
        return CtChangeDir;
    if (word == QLatin1String("DELE "))
        return CtDelete;
    if (word == QLatin1String("MKD "))
        return CtMakeDir;
    if (word == QLatin1String("RMD "))
        return CtRemoveDir;
    if (command == QLatin1String("PWD"))
        return CtCurrentDir;
    return CtDoCommand;
}

bool ReplyGoesOn(const QString& replyLine, const QString& lastLine)
{
    if (lastLine.isEmpty())
        return false;
    if (ContinuesByShape(lastLine))
        return true;
    return OpensMultiLineReply(replyLine) && !lastLine.startsWith(replyLine.left(3) + QLatin1Char(' '));
}
