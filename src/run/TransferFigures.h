#pragma once

#include <QString>

#include <functional>

// How the run tells amounts, rates and times to a person: bytes in B, KB,
// MB or GB (of 1024), one decimal from KB up ("14.2 MB"); a rate as bytes
// per second ("12.4 MB/s"); a time left as minutes and seconds ("0:42"),
// with hours in front from an hour up ("1:05:09").
QString FormatBytes(qint64 bytes);
QString FormatRate(double bytesPerSecond);
QString FormatTimeLeft(qint64 seconds);
// A count and what it counts, plural with an "s": "1 file", "7 files".
QString Counted(qint64 count, const char* what);

// The rate of one transfer over its last few seconds: an exponential average
// of the bytes moved per second with a window of 5 s (each second weighs
// e^(-1/5) of the one after it), so a burst at the start (a socket buffer
// filling) fades within seconds instead of lasting the whole transfer, and
// the time left follows the rate the transfer has now.
//
// The clock gives monotonic microseconds; the default is the system's
// steady clock, a test passes its own.
class TTransferRate {
public:
    using TClock = std::function<qint64()>;
    static constexpr qint64 WindowMicroseconds = 5000000;

    explicit TTransferRate(TClock clock = {});

    // A new transfer: nothing is known.
    void Start();
    // The transfer stands at position now. The first position noted after
    // Start (a resumed download begins beyond 0), and one that went back,
    // only mark where the counting starts.
    void Note(qint64 position);
    // Bytes per second; 0 until two positions were noted at different times.
    double BytesPerSecond() const { return FRate; }
    // "12.4 MB/s, 0:42 left" at position of total; empty while the rate is 0.
    QString Text(qint64 position, qint64 total) const;

private:
    TClock FClock;
    qint64 FLastTime = 0;
    qint64 FLastPosition = 0;
    double FRate = 0;
    bool FHasBase = false;
    bool FKnown = false;
};
