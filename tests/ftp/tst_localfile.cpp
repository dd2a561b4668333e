// TLocalTarget on its own: what the next download does with the temporary
// file of a download that was killed, and the modes of what a failed one
// keeps.

#include "ftp/LocalFile.h"
#include "support/TestFiles.h"

#include <QtTest>

#include <functional>

#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

mode_t ModeOf(const QString& path)
{
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : 0;
}

} // namespace

class TestLocalFile : public QObject {
    Q_OBJECT

private slots:
    // It goes only when it is the user's own, older than the new download
    // and held by no download still running.
    void leftTemporaryFile_data()
    {
        QTest::addColumn<QString>("left");
        QTest::addColumn<bool>("gone");
        QTest::newRow("by a killed download") << "killed" << true;
        QTest::newRow("by another user") << "other" << false;
        QTest::newRow("by a download still running") << "running" << false;
        QTest::newRow("after this download began") << "newer" << false;
    }
    void leftTemporaryFile()
    {
        QFETCH(QString, left);
        QFETCH(bool, gone);
        if (left == "other" && ::geteuid() != 0)
            QSKIP("needs root to give a file to another user");
        TestFiles files;
        const QString target = files.path("t.bin");
        const QString slot = files.path(".t.bin.part-0");
        std::unique_ptr<TLocalTarget> running;
        if (left == "running")
            running = std::make_unique<TLocalTarget>(target);
        else
            files.write(".t.bin.part-0", "left over");
        if (left == "other")
            QVERIFY(::chown(QFile::encodeName(slot).constData(), 65534, 65534) == 0);
        const timespec written{::time(nullptr) + (left == "newer" ? 3600 : -3600), 0};
        const timespec times[2] = {written, written};
        QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(slot).constData(), times, 0) == 0);

        TLocalTarget download(target);
        download.Write("new", 3);
        download.Commit();

        QCOMPARE(!QFileInfo::exists(slot), gone);
        QCOMPARE(TestFiles::read(target), QByteArray("new"));
    }

    // "PUT a.txt" names no local file: the reason says so, not a bare errno.
    void emptyNamesAreTold()
    {
        for (const auto& open : std::initializer_list<std::function<void()>>{
                 [] { TLocalSource source{QString()}; }, [] { TLocalTarget target{QString()}; }}) {
            try {
                open();
                QFAIL("an empty name was opened");
            } catch (const ELocalFileError& e) {
                QCOMPARE(e.Reason(), QStringLiteral("The local file name is empty"));
            }
        }
    }

    void keptPartAndRecordArePrivate()
    {
        TestFiles files;
        const mode_t mask = ::umask(0);
        {
            TLocalTarget target(files.path("k.bin"));
            target.KeepOnFailure(TRemoteStamp{"127.0.0.1", 21, "k.bin", 100000, "20260102030405"});
            target.Write("part", 4);
        }
        ::umask(mask);
        QCOMPARE(TestFiles::read(KeptPartPath(files.path("k.bin"))), QByteArray("part"));
        QCOMPARE(ModeOf(KeptPartPath(files.path("k.bin"))), mode_t(0600));
        QCOMPARE(ModeOf(KeptRecordPath(files.path("k.bin"))), mode_t(0600));
    }
};

QTEST_APPLESS_MAIN(TestLocalFile)
#include "tst_localfile.moc"
