#pragma once

// Host patterns as OpenSSH's known_hosts and ssh_config take them: "*" for
// any run of characters, "?" for one, everything else plain (the brackets
// of "[host]:port" too), letter case ignored; a pattern with "!" before it
// excludes what it matches, whatever else in the list matches.

#include <QString>
#include <QStringList>

bool MatchesHostPattern(const QString& name, const QString& pattern);
bool MatchesHostPatternList(const QString& name, const QStringList& patterns);
