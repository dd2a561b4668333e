// The record of an upload that did not finish: where the next upload of the
// same pair goes on, and when it starts at 0 instead.

#include "session/UploadRecord.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

const TUploadRecord Upload{"ftp.example.org", 21, "deploy", "/in/big.iso", "/home/u/big.iso", 1000000,
                           1767225600123456789};

// The upload with one field changed, by its name.
TUploadRecord Changed(const QString& field)
{
    TUploadRecord other = Upload;
    if (field == "host")
        other.Host = "ftp.example.net";
    else if (field == "port")
        other.Port = 2121;
    else if (field == "user")
        other.User = "backup";
    else if (field == "remote path")
        other.RemotePath = "/in/other.iso";
    else if (field == "local path")
        other.LocalPath = "/home/u/other.iso";
    else if (field == "local size")
        other.LocalSize = 999999;
    else if (field == "local time")
        other.LocalModified += 1;
    return other;
}

int ModeOf(const QString& path)
{
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_mode & 07777) : -1;
}

} // namespace

class TestUploadRecord : public QObject {
    Q_OBJECT
    QTemporaryDir state;

private slots:
    void initTestCase()
    {
        QVERIFY(state.isValid());
        qputenv("XDG_STATE_HOME", QFile::encodeName(state.path() + "/state"));
    }

    void init() { QDir(state.path() + "/state").removeRecursively(); }

    // Only the record of this same upload, with the server holding less than
    // the whole file, lets it go on; anything else starts at 0 and leaves no
    // record of this remote file behind.
    void nextUploadGoesOnOnlyFromItsOwnRecord_data()
    {
        QTest::addColumn<QString>("recorded");   // the field the record differs in, "none", or "nothing"
        QTest::addColumn<qint64>("remoteSize");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("stopped half way") << "none" << qint64(400000) << qint64(400000);
        QTest::newRow("nothing on the server") << "none" << qint64(0) << qint64(0);
        QTest::newRow("size not told") << "none" << qint64(-1) << qint64(0);
        QTest::newRow("remote file whole") << "none" << qint64(1000000) << qint64(0);
        QTest::newRow("remote file longer") << "none" << qint64(2000000) << qint64(0);
        QTest::newRow("no record") << "nothing" << qint64(400000) << qint64(0);
        for (const char* field : {"host", "port", "user", "remote path", "local path", "local size", "local time"})
            QTest::addRow("another %s", field) << field << qint64(400000) << qint64(0);
    }
    void nextUploadGoesOnOnlyFromItsOwnRecord()
    {
        QFETCH(QString, recorded);
        QFETCH(qint64, remoteSize);
        QFETCH(qint64, expected);
        if (recorded != "nothing")
            QVERIFY(WriteUploadRecord(Changed(recorded)));
        QCOMPARE(TakeUploadRecord(Upload, [&] { return remoteSize; }), expected);
        QCOMPARE(QFile::exists(UploadRecordPath(Upload)), expected > 0);
        // Another remote file's record is its own business.
        if (UploadRecordPath(Changed(recorded)) != UploadRecordPath(Upload))
            QVERIFY(QFile::exists(UploadRecordPath(Changed(recorded))));
    }

    // A record cut anywhere (a crash while it was written), or whose names
    // hold a line break, reads as none.
    void recordReadsBackOnlyWhole()
    {
        const QByteArray text = UploadRecordText(Upload);
        TUploadRecord read;
        QVERIFY(ParseUploadRecord(text, read));
        QCOMPARE(read, Upload);
        for (qsizetype length = 0; length < text.size(); ++length)
            QVERIFY2(!ParseUploadRecord(text.left(length), read), text.left(length).constData());

        QFile cut(UploadRecordPath(Upload));
        QVERIFY(WriteUploadRecord(Upload));
        QVERIFY(cut.resize(text.size() - 1));
        QCOMPARE(TakeUploadRecord(Upload, [] { return qint64(400000); }), qint64(0));

        TUploadRecord broken = Upload;
        broken.LocalPath = "/home/u/big\n.iso";
        QVERIFY(WriteUploadRecord(broken));
        QCOMPARE(TakeUploadRecord(broken, [] { return qint64(400000); }), qint64(0));
    }

    // The user's alone: the folders that were missing, and the record.
    void recordIsPrivate()
    {
        QVERIFY(WriteUploadRecord(Upload));
        const QString path = UploadRecordPath(Upload);
        QCOMPARE(QFileInfo(path).path(), state.path() + "/state/vellomat/uploads");
        QCOMPARE(ModeOf(path), 0600);
        for (const char* folder : {"/state", "/state/vellomat", "/state/vellomat/uploads"})
            QCOMPARE(ModeOf(state.path() + folder), 0700);
        RemoveUploadRecord(Upload);
        QVERIFY(!QFile::exists(path));
    }
};

QTEST_GUILESS_MAIN(TestUploadRecord)
#include "tst_uploadrecord.moc"
