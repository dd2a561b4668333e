/*
 * Hides the argument of a PASS or ACCT command line for display, keeping any leading blanks and
 * the command word.
 */
#include "ftp/MaskedCommand.h"

QString MaskedCommand(const QString& command)
{
    qsizetype start = 0;
    while (start < command.size() && command[start] == QLatin1Char(' '))
        ++start;
    const QString word = command.mid(start, 5);
    const bool secret = word.compare(QLatin1String("PASS "), Qt::CaseInsensitive) == 0
        || word.compare(QLatin1String("ACCT "), Qt::CaseInsensitive) == 0;
    // With two leading blanks, "  pass x" keeps its first seven characters, "  pass ", and then
    // gets "****".
    return secret ? command.left(start + 5) + QStringLiteral("****") : command;
}
