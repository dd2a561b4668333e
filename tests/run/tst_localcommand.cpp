// Local commands: run through the shell in the current folder, output
// discarded, input closed, exit code not looked at, no length limit of
// their own. The appended "> /dev/null" wins over a redirection of the
// command's own last part, so the commands here write files through tee.

#include "run/LocalCommand.h"
#include "support/TestFiles.h"

#include <QtTest>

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
        QVERIFY(RunShellCommand(QStringLiteral("sleep 0.2; printf 'made here' | tee made.txt")));
        QCOMPARE(TestFiles::read(files.path("made.txt")), QByteArray("made here"));
    }

    void discardsTheOutput()
    {
        TestFiles files;
        const QString captured = files.path("stdout.txt");
        {
            TDescriptorSwap stdoutToFile(1, ::open(QFile::encodeName(captured).constData(),
                                                   O_WRONLY | O_CREAT | O_TRUNC, 0600));
            QVERIFY(RunShellCommand(QStringLiteral("echo visible")));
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
        QVERIFY(RunShellCommand(QStringLiteral("read line; printf '[%s]' \"$line\" | tee input.txt")));
        QCOMPARE(TestFiles::read(files.path("input.txt")), QByteArray("[]"));
    }

    void exitCodeDoesNotCount()
    {
        QVERIFY(RunShellCommand(QStringLiteral("exit 3")));
        QVERIFY(RunShellCommand(QStringLiteral("no-such-command-anywhere 2>/dev/null")));
    }

    void passesALongCommandWhole()
    {
        TestFiles files;
        CurrentFolder here(files.folder());
        const QString word(20000, QLatin1Char('x'));
        QVERIFY(RunShellCommand(QStringLiteral("printf %1 | tee long.txt").arg(word)));
        QCOMPARE(TestFiles::read(files.path("long.txt")), word.toLatin1());
    }

    void aShellThatCannotStartFails()
    {
        QVERIFY(!RunShellCommand(QStringLiteral("true"), QStringLiteral("/no/such/shell")));
    }
};

QTEST_APPLESS_MAIN(TestLocalCommand)
#include "tst_localcommand.moc"
