/*
 * Turns a raw command line into a TServerCommand: ClassifyCommand picks the transaction type from
 * the first blank-separated word of the line as given, while Of also keeps the line itself and
 * splits its trimmed form into an upper-case word and the rest.
 */
#include "session/ServerCommand.h"

namespace {

QString FirstWord(const QString& command)
{
    const qsizetype blank = command.indexOf(QLatin1Char(' '));
    return blank < 0 ? command : command.left(blank);
}

} // namespace

TCmdType ClassifyCommand(const QString& command)
{
    const QString word = FirstWord(command);
    if (word == QLatin1String("CWD"))
        return CtChangeDir;
    if (word == QLatin1String("DELE"))
        return CtDelete;
    if (word == QLatin1String("MKD"))
        return CtMakeDir;
    if (word == QLatin1String("RMD"))
        return CtRemoveDir;
    // Only the whole line counts here, so "PWD x" falls through to CtDoCommand.
    if (command == QLatin1String("PWD"))
        return CtCurrentDir;
    if ((word.compare(QLatin1String("LIST"), Qt::CaseInsensitive) == 0
            || word.compare(QLatin1String("MLSD"), Qt::CaseInsensitive) == 0))
        return CtList;
    if (word.compare(QLatin1String("NLST"), Qt::CaseInsensitive) == 0)
        return CtNList;
    return CtDoCommand;
}

TServerCommand TServerCommand::Of(const QString& line)
{
    TServerCommand command;
    command.Line = line;
    command.Type = ClassifyCommand(line);
    const QString trimmed = line.trimmed();
    const QString word = FirstWord(trimmed);
    command.Word = word.toUpper();
    // Example: "  stor  a.txt " gives Word "STOR" and Argument "a.txt".
    command.Argument = trimmed.mid(word.size()).trimmed();
    return command;
}
