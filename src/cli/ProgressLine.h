#pragma once

#include <QString>

// The one line of transfer progress on a terminal: a bar with the share done
// when the total is known (total > 0), then the progress text, cut to fit
// within width columns (one left free, so the terminal never wraps).
//
//     [##########----------]  50% Sent 1 KB of 2 KB total for PUT a b
QString ProgressLine(qint64 position, qint64 total, const QString& text, int width);
