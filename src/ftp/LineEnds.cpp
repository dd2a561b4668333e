/*
 * Converts line ends for ASCII-type transfers in one pass per chunk; the decoder's FHeldCR carries
 * a CR that ended one chunk into the next Decode or Finish call.
 */
#include "ftp/LineEnds.h"

QByteArray ToWireLineEnds(const char* bytes, qint64 length)
{
    QByteArray wire;
    wire.reserve(length + length / 16);
    for (qint64 i = 0; i < length; ++i) {
        if (bytes[i] == '\n')
            wire.append('\r');
        wire.append(bytes[i]);
    }
    return wire;
}

QByteArray TLineEndDecoder::Decode(const char* bytes, qint64 length)
{
    QByteArray local;
    local.reserve(length + 1);
    for (qint64 i = 0; i < length; ++i) {
        const char c = bytes[i];
        // A held CR not followed by LF stays as data: "\r" then "x" gives "\rx", while "\r" then
        // "\n" gives "\n" alone.
        if (FHeldCR && c != '\n')
            local.append('\r');
        FHeldCR = c == '\r';
        if (!FHeldCR)
            local.append(c);
    }
    return local;
}

QByteArray TLineEndDecoder::Finish()
{
    const bool held = FHeldCR;
    FHeldCR = false;
    return held ? QByteArray(1, '\r') : QByteArray();
}
