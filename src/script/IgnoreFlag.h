#pragma once

#include <QString>

// A command's ignore-error flag as scripts keep it: "1" set, "0" clear. Any
// other text, the empty one included, counts as set, so that only a "0" read
// from a file clears it.

// The shared "1" or "0"; every flag made here shares one of two strings.
QString IgnoreFlag(bool set);

// False only for "0".
bool IgnoreFlagIsSet(const QString& flag);

// flag itself, sharing the string of IgnoreFlag when it is "1" or "0".
QString SharedIgnoreFlag(const QString& flag);
