#pragma once

#include <QString>

// How the run tells amounts, rates and times to a person: bytes in B, KB,
// MB or GB (of 1024), one decimal from KB up ("14.2 MB"); a rate as bytes
// per second ("12.4 MB/s"); a time left as minutes and seconds ("0:42"),
// with hours in front from an hour up ("1:05:09").
QString FormatBytes(qint64 bytes);
QString FormatRate(double bytesPerSecond);
QString FormatTimeLeft(qint64 seconds);

// The rate and time left of a transfer that moved position of total bytes
// in elapsedMs: "12.4 MB/s, 0:42 left". Empty while nothing is known yet
// (no time passed or nothing moved).
QString TransferRateText(qint64 position, qint64 total, qint64 elapsedMs);
