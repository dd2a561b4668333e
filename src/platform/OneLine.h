#pragma once

// A line of text for a log, a status line or a terminal: whatever it holds,
// it stays one line and cannot steer the terminal that shows it. Line
// breaks and NUL read "\r", "\n" and "\0"; every other control character
// (C0, DEL, C1: an ESC that would set a title or colour a fake line) reads
// "\xHH".

#include <QString>

QString OneLine(const QString& text);
