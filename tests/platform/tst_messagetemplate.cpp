// Message templates: numbered and sequential placeholders, minimum widths,
// and the errors of a template that does not fit its arguments.

#include "platform/Exception.h"
#include "platform/MessageTemplate.h"

#include <QtTest>

class TestMessageTemplate : public QObject {
    Q_OBJECT

private slots:
    void fillsInTheArguments()
    {
        // Without a colon the digits are a width, not an index, so "%0s" and "%1s" take the
        // arguments in turn. Both texts are longer than their widths, so nothing is padded.
        QCOMPARE(FormatTemplate("%0s failed for %1s.", {"Delete", "DELE nosuch.txt"}),
                 QStringLiteral("Delete failed for DELE nosuch.txt."));
        QCOMPARE(FormatTemplate("Doing %0:s", {"PUT a.txt b.txt"}), QStringLiteral("Doing PUT a.txt b.txt"));
        QCOMPARE(FormatTemplate("Sent %0:d KB of %1:d KB total for %2:s", {2929, 2929, "PUT x y"}),
                 QStringLiteral("Sent 2929 KB of 2929 KB total for PUT x y"));
        // Indexes may come in any order and repeat; a placeholder without
        // an index goes on after the last one used.
        QCOMPARE(FormatTemplate("%1:s-%0:s-%1:s", {"a", "b"}), QStringLiteral("b-a-b"));
        // "%1:s" uses argument 1, "b", so the plain "%s" after it takes argument 2, "c". Argument
        // 0 is never shown, and that is no error.
        QCOMPARE(FormatTemplate("%1:s %s", {"a", "b", "c"}), QStringLiteral("b c"));
        // "%%" writes one percent sign and uses no argument.
        QCOMPARE(FormatTemplate("100%% of %s", {"it"}), QStringLiteral("100% of it"));
        // Type letters are accepted in upper case as well.
        QCOMPARE(FormatTemplate("%D and %S", {7, "upper"}), QStringLiteral("7 and upper"));
        QCOMPARE(FormatTemplate("no placeholders", {}), QStringLiteral("no placeholders"));
    }

    void padsToTheMinimumWidth_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<qint64>("number");
        QTest::addColumn<QString>("expected");
        QTest::newRow("below 10") << "File size is %2d KB" << qint64(4) << "File size is  4 KB";
        QTest::newRow("zero") << "File size is %2d KB" << qint64(0) << "File size is  0 KB";
        QTest::newRow("two places") << "File size is %2d KB" << qint64(12) << "File size is 12 KB";
        QTest::newRow("wider than width") << "File size is %2d KB" << qint64(2929) << "File size is 2929 KB";
        // 5000000000 does not fit in 32 bits, so this row shows the number is formatted whole, not
        // truncated.
        QTest::newRow("beyond 32 bits") << "%2d" << qint64(5000000000) << "5000000000";
        // The minus sign counts toward the width: "-5" has two characters and gets two blanks to
        // reach four.
        QTest::newRow("negative") << "%4d" << qint64(-5) << "  -5";
        // A "-" before the width pads on the right instead of the left.
        QTest::newRow("left aligned") << "[%-4d]" << qint64(7) << "[7   ]";
        // With both given, the index comes before the colon and the width after it, so "%0:3d" is
        // argument 0 in three places.
        QTest::newRow("index and width") << "[%0:3d]" << qint64(7) << "[  7]";
    }

    void padsToTheMinimumWidth()
    {
        QFETCH(QString, pattern);
        QFETCH(qint64, number);
        QFETCH(QString, expected);
        QCOMPARE(FormatTemplate(pattern, {number}), expected);
    }

    void widthOfTextIsAMinimumToo()
    {
        QCOMPARE(FormatTemplate("[%5s]", {"ab"}), QStringLiteral("[   ab]"));
        QCOMPARE(FormatTemplate("[%1s]", {"abc"}), QStringLiteral("[abc]"));
        QCOMPARE(FormatTemplate("[%-5s]", {"ab"}), QStringLiteral("[ab   ]"));
        // Values are inserted as they are: a "%" in one is no placeholder.
        QCOMPARE(FormatTemplate("%s!", {"50%s"}), QStringLiteral("50%s!"));
    }

    void rejectsATemplateThatDoesNotFit_data()
    {
        QTest::addColumn<QString>("pattern");
        // Each pattern meets the single argument "only text". Two placeholders need two arguments;
        // index 3 lies beyond it; "%d" wants a number; "x" is no known type; a "%" at the end and
        // "%0:" both lack a type.
        QTest::newRow("missing argument") << "%0s and %1s";
        QTest::newRow("index beyond") << "%3:s";
        QTest::newRow("text for a number") << "%d";
        QTest::newRow("unknown type") << "%x";
        QTest::newRow("percent at the end") << "50%";
        QTest::newRow("colon without type") << "%0:";
    }

    void rejectsATemplateThatDoesNotFit()
    {
        QFETCH(QString, pattern);
        try {
            FormatTemplate(pattern, {"only text"});
            QFAIL("no exception");
        } catch (const Exception& e) {
            // The message quotes the template as given, so the failing pattern can be read from
            // the error.
            QCOMPARE(e.Message(), QStringLiteral("Format '%1' invalid or incompatible with argument").arg(pattern));
        }
        // A number where text is wanted is refused as well.
        QVERIFY_THROWS_EXCEPTION(Exception, FormatTemplate("%s", {42}));
    }
};

QTEST_APPLESS_MAIN(TestMessageTemplate)
#include "tst_messagetemplate.moc"
