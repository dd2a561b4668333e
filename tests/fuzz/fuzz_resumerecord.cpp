// The kept part's record and the MDTM time it holds. A record that reads
// writes back as a record that reads the same; a stamp written reads back
// as it was. Input: the record's bytes (also taken apart at NUL as host,
// path and time of a stamp to write).

#include "FuzzInput.h"

#include "ftp/ResumeRecord.h"

#include <QRegularExpression>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = InputBytes(data, size);

    TRemoteStamp read;
    if (ParseKeptRecord(bytes, read)) {
        TRemoteStamp again;
        FUZZ_CHECK(ParseKeptRecord(KeptRecordText(read), again));
        FUZZ_CHECK(again == read);
    }

    const QStringList fields = InputFields(data, size);
    TRemoteStamp stamp{fields.value(0), int(size), fields.value(1), qint64(size) * 1000003, fields.value(2)};
    TRemoteStamp back;
    const bool oneLineEach = !(stamp.Host + stamp.Path + stamp.Time).contains(QLatin1Char('\n'));
    FUZZ_CHECK(ParseKeptRecord(KeptRecordText(stamp), back) == oneLineEach);
    if (oneLineEach)
        FUZZ_CHECK(back == stamp);

    const QString reply = QString::fromUtf8(bytes);
    const QString time = ModificationTimeOf(reply);
    if (!time.isEmpty()) {
        static const QRegularExpression shape(QStringLiteral("^[0-9]{14}(\\.[0-9]+)?$"));
        FUZZ_CHECK(shape.match(time).hasMatch() && reply.contains(time));
    }
    return 0;
}
