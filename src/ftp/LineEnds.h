#pragma once

// Line ends of ASCII-type transfers: a local file's LF goes over the wire as
// CR LF, and CR LF from the wire becomes LF. The decoder holds a CR that ends
// a chunk until the next chunk (or the end) shows whether an LF follows.

#include <QByteArray>

QByteArray ToWireLineEnds(const char* bytes, qint64 length);

class TLineEndDecoder {
public:
    QByteArray Decode(const char* bytes, qint64 length);
    // What is still held back once the data has ended.
    QByteArray Finish();

private:
    bool FHeldCR = false;
};
