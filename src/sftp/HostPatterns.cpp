#include "sftp/HostPatterns.h"

#include <QRegularExpression>

bool MatchesHostPattern(const QString& name, const QString& pattern)
{
    QString expression;
    for (const QChar c : pattern)
        expression += c == '*' ? QStringLiteral(".*") : c == '?' ? QStringLiteral(".") : QRegularExpression::escape(c);
    return QRegularExpression(QRegularExpression::anchoredPattern(expression), QRegularExpression::CaseInsensitiveOption)
        .match(name)
        .hasMatch();
}

bool MatchesHostPatternList(const QString& name, const QStringList& patterns)
{
    bool matched = false;
    for (const QString& pattern : patterns) {
        if (pattern.startsWith('!')) {
            if (MatchesHostPattern(name, pattern.mid(1)))
                return false;
        } else if (MatchesHostPattern(name, pattern)) {
            matched = true;
        }
    }
    return matched;
}
