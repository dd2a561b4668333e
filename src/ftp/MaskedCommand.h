#pragma once

// A command line as it may be shown: the argument of PASS and ACCT (any
// letter case, blanks before the word allowed) reads "****", so that a
// password typed as a raw command never reaches a log, a status line or a
// question.

#include <QString>

QString MaskedCommand(const QString& command);
