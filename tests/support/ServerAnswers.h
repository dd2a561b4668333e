#pragma once

// The answer a successful PWD logs under its success line, on every peer
// the run tests use (its home folder is the root).

#include <QString>

inline const QString PwdAnswer = QStringLiteral("  257 \"/\" is the current directory.");
