// The reply rules of the FTP client as tables: where a reply ends, which
// transaction type a command reports, the byte count a reply announces, and
// the folder PWD names.

#include "ftp/FtpReplies.h"

#include <QtTest>

// Each private slot named with a _data suffix builds a table of rows, and the slot of the same
// name without it runs once per row, fetching that row's columns and comparing one call of the
// FtpReplies functions against them.
class TestFtpReplies : public QObject {
    Q_OBJECT
private slots:
    void replyGoesOn_data();
    void replyGoesOn();
    void classifyCommand_data();
    void classifyCommand();
    void extractByteCount_data();
    void extractByteCount();
    void folderOfPwdReply_data();
    void folderOfPwdReply();
};

// A row pairs the first line of a reply with the latest line read. The goesOn column is whether
// ReplyGoesOn expects more lines after the latest one.
void TestFtpReplies::replyGoesOn_data()
{
    QTest::addColumn<QString>("replyLine");
    QTest::addColumn<QString>("lastLine");
    QTest::addColumn<bool>("goesOn");
    QTest::newRow("one line") << "200 ok\r\n" << "200 ok\r\n" << false;
    // Three digits and a dash open a multi-line reply. Inside it, neither plain text nor another
    // reply code ends it; only the opening code followed by a space does.
    QTest::newRow("dash opens") << "230-Welcome\r\n" << "230-Welcome\r\n" << true;
    QTest::newRow("middle text line") << "230-Welcome\r\n" << "Please read the rules\r\n" << true;
    QTest::newRow("middle other code") << "230-Welcome\r\n" << "550 not the end\r\n" << true;
    QTest::newRow("same code, space ends") << "230-Welcome\r\n" << "230 Ready\r\n" << false;
    QTest::newRow("same code, dash goes on") << "230-Welcome\r\n" << "230-more\r\n" << true;
    QTest::newRow("leading space") << "230-Welcome\r\n" << " indented\r\n" << true;
    // A line starting with a blank continues the reply even when the first line had no dash.
    QTest::newRow("space goes on without dash") << "200 ok\r\n" << " more\r\n" << true;
    // After a single-line opener, a line holding a dash still goes on, while a plain line without
    // one ends the reply.
    QTest::newRow("old rule: dash in other line") << "200 ok\r\n" << "abc-def\r\n" << true;
    QTest::newRow("old rule: plain line ends") << "200 ok\r\n" << "Please\r\n" << false;
    // An empty latest line, as read from a closed connection, ends any reply, open or not.
    QTest::newRow("closed connection ends") << "230-Welcome\r\n" << "" << false;
    // The dash opens a reply only after a three-digit code. Letters, or digits of another script,
    // make the first line an ordinary one, so the next plain line ends it.
    QTest::newRow("dash after non-digits is no code") << "abc-x\r\n" << "Please read\r\n" << false;
    QTest::newRow("dash after other scripts' digits is no code")
        << QStringLiteral("\u0662\u0663\u0660-Welcome\r\n") << "Please read\r\n" << false;
}

// The ReplyGoesOn result is compared with the row's expected bool.
void TestFtpReplies::replyGoesOn()
{
    QFETCH(QString, replyLine);
    QFETCH(QString, lastLine);
    QFETCH(bool, goesOn);
    QCOMPARE(ReplyGoesOn(replyLine, lastLine), goesOn);
}

// The five directory verbs and PWD are matched case-sensitively against the whole first word.
// Anything else, including the empty command, is CtDoCommand.
void TestFtpReplies::classifyCommand_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("type");
    QTest::newRow("CWD") << "CWD /pub" << int(CtChangeDir);
    QTest::newRow("MKD") << "MKD new" << int(CtMakeDir);
    QTest::newRow("DELE") << "DELE a.txt" << int(CtDelete);
    QTest::newRow("RMD") << "RMD old" << int(CtRemoveDir);
    QTest::newRow("bare CWD") << "CWD" << int(CtChangeDir);
    QTest::newRow("PWD") << "PWD" << int(CtCurrentDir);
    // The trailing blank after PWD is enough to make the command no longer PWD.
    QTest::newRow("PWD with blank") << "PWD " << int(CtDoCommand);
    QTest::newRow("lower case") << "cwd /pub" << int(CtDoCommand);
    QTest::newRow("longer word") << "CWDX /pub" << int(CtDoCommand);
    QTest::newRow("other") << "SITE HELP" << int(CtDoCommand);
    QTest::newRow("empty") << "" << int(CtDoCommand);
    // Listings need a data connection whatever the case of their word.
    QTest::newRow("LIST") << "LIST" << int(CtList);
    QTest::newRow("mlsd with folder") << "mlsd /pub" << int(CtList);
    QTest::newRow("NLST") << "NLST *.txt" << int(CtNList);
    // A word that only starts with LIST is not a listing.
    QTest::newRow("longer listing word") << "LISTX" << int(CtDoCommand);
}

void TestFtpReplies::classifyCommand()
{
    QFETCH(QString, command);
    QFETCH(int, type);
    // Both sides are compared as int because the column holds the command type as an int.
    QCOMPARE(int(ClassifyCommand(command)), type);
}

// The count is the run of digits nearest before the first "bytes" word, matched in any case. With
// no such word or run, the result is 0.
void TestFtpReplies::extractByteCount_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<qint64>("count");
    QTest::newRow("parenthesised") << "150 Opening BINARY mode data connection for a.bin (123456 bytes).\r\n"
                                   << qint64(123456);
    QTest::newRow("no byte word") << "150 Opening data connection.\r\n" << qint64(0);
    // In "7 of 9 (4096 Bytes)", 4096 is the digit run nearest before the word, so the earlier 7
    // and 9 are passed over.
    QTest::newRow("nearest run wins") << "150 File 7 of 9 (4096 Bytes)\r\n" << qint64(4096);
    // Digits after the word never count.
    QTest::newRow("digits only after") << "Bytes follow: 4096\r\n" << qint64(0);
    // With no other digits before the word, the reply code 150 is the nearest run and is taken.
    QTest::newRow("reply code is the nearest") << "150 bytes: 4096\r\n" << qint64(150);
    QTest::newRow("upper case") << "150 SIZE 12 BYTES\r\n" << qint64(12);
    // 5000000000 is past the 32-bit range, so the count has to be held as a qint64.
    QTest::newRow("beyond 32 bits") << "150 big.iso (5000000000 bytes)\r\n" << qint64(5000000000);
    // A digit run too long for qint64 yields 0 rather than a wrapped value.
    QTest::newRow("overflow") << "150 x (99999999999999999999 bytes)\r\n" << qint64(0);
    // Only the first "bytes" word is used, so 34 is never reached.
    QTest::newRow("first byte word") << "150 12 bytes, not 34 bytes\r\n" << qint64(12);
    QTest::newRow("empty") << "" << qint64(0);
}

void TestFtpReplies::extractByteCount()
{
    QFETCH(QString, line);
    QFETCH(qint64, count);
    QCOMPARE(ExtractByteCount(line), count);
}

// The folder is the text between the first quote and its matching closing quote. Without a closing
// quote, or when a control character is inside, the result is empty.
void TestFtpReplies::folderOfPwdReply_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("folder");
    QTest::newRow("plain") << "257 \"/srv/in\" is the current directory" << "/srv/in";
    // Inside the quotes, each doubled quote stands for one, so the quoted "/a ""b""" gives /a "b"
    // and the quote after the last pair closes it.
    QTest::newRow("doubled quotes") << "257 \"/a \"\"b\"\"\" is current" << "/a \"b\"";
    QTest::newRow("blank inside") << "257 \"/my files\"" << "/my files";
    QTest::newRow("no quotes") << "257 /srv/in is current" << "";
    QTest::newRow("never closed") << "257 \"/srv/in is current" << "";
    QTest::newRow("a control character") << "257 \"/a\x1b[2Jb\"" << "";
}

void TestFtpReplies::folderOfPwdReply()
{
    QFETCH(QString, reply);
    QFETCH(QString, folder);
    QCOMPARE(QuotedFolderOf(reply), folder);
}

// The tests run without any Qt application object.
QTEST_APPLESS_MAIN(TestFtpReplies)
#include "tst_ftpreplies.moc"
