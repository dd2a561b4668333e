// PASV and EPSV replies: a port is taken only from 1 to 65535, and only as
// the reply writes it.

#include "FuzzInput.h"

#include "ftp/FtpReplies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString reply = QString::fromUtf8(InputBytes(data, size));

    const int extended = ExtendedPassivePort(reply);
    FUZZ_CHECK(extended >= 0 && extended <= 65535);
    if (extended != 0)
        FUZZ_CHECK(reply.contains(QString::number(extended)));

    try {
        const int port = PassivePort(reply);
        FUZZ_CHECK(port >= 0 && port <= 65535);
        if (port != 0) {
            const QStringList fields = reply.split(QLatin1Char(','));
            FUZZ_CHECK(fields.size() >= 6);
        }
    } catch (const Exception&) {
        // no integer where a port field belongs: the transfer fails with the reply
    }
    return 0;
}
