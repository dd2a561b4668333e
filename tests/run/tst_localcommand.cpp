// Local commands: run through the shell in the current folder, output
// discarded, input closed, no length limit of their own; a failure says its
// status and the end of its standard error; a stop ends the whole process
// group. The appended "> /dev/null" wins over a redirection of the
// command's own last part, so the commands here write files through tee.

#include "run/LocalCommand.h"
#include "support/TestFiles.h"

#include <QtTest>


#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Puts another open file in place of one of this process's descriptors
// while it lives.
class TDescriptorSwap {
public:
    TDescriptorSwap(int descriptor, int replacement) : FDescriptor(descriptor), FSaved(::dup(descriptor))
    {
        ::dup2(replacement, descriptor);
        ::close(replacement);
    }
    ~TDescriptorSwap()
    {
        ::dup2(FSaved, FDescriptor);
        ::close(FSaved);
    }

private:
    int FDescriptor;
    int FSaved;
};

} // namespace

class TestLocalCommand : public QObject {
    Q_OBJECT

private slots:
    void runsInTheCurrentFolderAndWaitsForTheEnd()
    {
        TestFiles files;
        CurrentFolder here(files.folder());
        // The file appears only after a pause: finding it shows the wait.
        QVERIFY(RunShellCommand(QStringLiteral("sleep 0.2; printf 'made here' | tee made.txt")).Ok());
        QCOMPARE(TestFiles::read(files.path("made.txt")), QByteArray("made here"));
    }

    void discardsTheOutput()
    {
        TestFiles files;
        const QString captured = files.path("stdout.txt");
        {
            TDescriptorSwap stdoutToFile(1, ::open(QFile::encodeName(captured).constData(),
                                                   O_WRONLY | O_CREAT | O_TRUNC, 0600));
            QVERIFY(RunShellCommand(QStringLiteral("echo visible; echo too")).Ok());
        }
        QCOMPARE(TestFiles::read(captured), QByteArray());
    }

    void givesTheCommandNoInput()
    {
        TestFiles files;
        CurrentFolder here(files.folder());
        int pipeEnds[2];
        QVERIFY(::pipe(pipeEnds) == 0);
        QCOMPARE(::write(pipeEnds[1], "from the program\n", 17), ssize_t(17));
        ::close(pipeEnds[1]);
        TDescriptorSwap stdinFromPipe(0, pipeEnds[0]);
        // Reading ends at once, without the program's own input.
        QVERIFY(RunShellCommand(QStringLiteral("read line; printf '[%s]' \"$line\" | tee input.txt")).Ok());
        QCOMPARE(TestFiles::read(files.path("input.txt")), QByteArray("[]"));
    }

    void failureSaysWhy_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("reason");
        QStringList lastLines;
        for (int line = 6; line <= 25; ++line)
            lastLines << QString::number(line);
        QTest::newRow("status") << "exit 3"
                                << "exit status 3";
        QTest::newRow("standard error, blank lines dropped") << "echo one >&2; echo >&2; echo ' two ' >&2; exit 1"
                                                             << "exit status 1: one; two";
        QTest::newRow("last 20 lines") << "seq 1 25 >&2; exit 2"
                                       << "exit status 2: " + lastLines.join("; ");
        QTest::newRow("output is not a reason") << "echo not this; false"
                                                << "exit status 1";
        QTest::newRow("signal") << "echo dying >&2; kill -9 $$"
                                << "killed by signal 9: dying";
    }
    void failureSaysWhy()
    {
        QFETCH(QString, command);
        const TLocalCommandResult result = RunShellCommand(command);
        QCOMPARE(result.End, TLocalCommandResult::Failed);
        QTEST(result.Reason, "reason");
    }

    void passesALongCommandWhole()
    {
        TestFiles files;
        CurrentFolder here(files.folder());
        const QString word(20000, QLatin1Char('x'));
        QVERIFY(RunShellCommand(QStringLiteral("printf %1 | tee long.txt").arg(word)).Ok());
        QCOMPARE(TestFiles::read(files.path("long.txt")), word.toLatin1());
    }

    void aShellThatCannotStartFails()
    {
        const TLocalCommandResult result = RunShellCommand(QStringLiteral("true"), QStringLiteral("/no/such/shell"));
        QCOMPARE(result.End, TLocalCommandResult::NotStarted);
        QCOMPARE(result.Reason, QStringLiteral("/no/such/shell: No such file or directory"));
    }

    // The wait pumps while the command runs, and a stop asked for there ends
    // the command with its children, also when they ignore SIGTERM and when
    // the shell itself is gone before them.
    void stopEndsTheProcessGroup_data()
    {
        QTest::addColumn<QString>("command");
        QTest::newRow("SIGTERM") << "echo $$ > group; sleep 30 & touch started; wait";
        QTest::newRow("SIGTERM ignored") << "echo $$ > group; trap '' TERM; sleep 30 & touch started; wait";
        QTest::newRow("shell gone, child ignores SIGTERM")
            << "echo $$ > group; (trap '' TERM; touch started; exec sleep 30) & wait";
    }
    void stopEndsTheProcessGroup()
    {
        QFETCH(QString, command);
        TestFiles files;
        CurrentFolder here(files.folder());
        int pumps = 0;
        TLocalCommandWait wait;
        wait.Pump = [&] { ++pumps; };
        wait.StopRequested = [&] { return QFile::exists(files.path("started")); };
        const TLocalCommandResult result = RunShellCommand(command, QString::fromLatin1(DefaultShell), wait);
        QCOMPARE(result.End, TLocalCommandResult::Stopped);
        QCOMPARE(result.Reason, QStringLiteral("stopped"));
        QVERIFY(pumps > 0);
        const int group = TestFiles::read(files.path("group")).trimmed().toInt();
        QVERIFY(group > 0);
        // Every member gone, or a zombie waiting for whoever adopted it.
        auto groupEnded = [group] {
            for (const QString& pid : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
                const QByteArray stat = TestFiles::read("/proc/" + pid + "/stat");
                const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
                if (fields.size() > 2 && fields[0] != "Z" && fields[2].toInt() == group)
                    return false;
            }
            return true;
        };
        QTRY_VERIFY_WITH_TIMEOUT(groupEnded(), 10000);
    }
};

QTEST_APPLESS_MAIN(TestLocalCommand)
#include "tst_localcommand.moc"
