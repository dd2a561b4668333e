// The version block: of the built program, and of crafted ELF files with
// other tables, broken headers and cut-off contents.

#include "CraftedElf.h"
#include "desktop/VerInfo.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

// Table paths are backslash-separated; keys of the block are these prefixes followed by a value
// name and "=value".
const QString Table0C09 = QStringLiteral("\\StringFileInfo\\0C0904E4\\");
const QString Table0409 = QStringLiteral("\\StringFileInfo\\040904E4\\");
// Its value lists table names separated by spaces; lookups use the first.
const QString Translation = QStringLiteral("\\VarFileInfo\\Translation=");

// An intact block whose translation names its own table; missingOrDamagedBlock patches or cuts it
// and expects "Crafted" when it survives.
QString OwnBlock()
{
    return Translation + "0C0904E4\n" + Table0C09 + "ProductName=Crafted\n" + Table0C09
           + "ProductVersion=9.8.7\n";
}

} // namespace

class TestVerInfo : public QObject {
    Q_OBJECT

private slots:
    void builtProgramCarriesItsVersion()
    {
        // The second argument governs only the not-found errors; missingOrDamagedBlock shows the
        // unreadable error is thrown either way.
        const TVerInfo info(QStringLiteral(VELLOMAT_EXECUTABLE), true);
        QCOMPARE(info.GetValue(viProductName), "vellomat");
        QCOMPARE(info.GetValue(viProductVersion), "1.1.27");
        QCOMPARE(info.GetValue(viFileVersion), "1.1.27.0");
        QCOMPARE(info.GetValue(viComments), "This product uses scripts to automate commonly used FTP tasks.");
        // A key absent from the block reads as an empty string.
        QCOMPARE(info.GetValue(viAuthor), "");
    }

    void lookupFollowsTheTranslationTable_data()
    {
        QTest::addColumn<QString>("block");
        QTest::addColumn<QString>("company");
        QTest::newRow("own table") << Translation + "0C0904E4\n" + Table0C09 + "CompanyName=Own\n" << "Own";
        // Only the first entry counts, and its lowercase "040904b0" still finds the "040904B0"
        // table.
        QTest::newRow("first of two entries")
            << Translation + "040904b0 0C0904E4\n" + Table0C09
                   + "CompanyName=Second\n\\StringFileInfo\\040904B0\\CompanyName=First\n"
            << "First";
        // Once a translation names a table, a key missing there gives "" rather than falling back
        // to the 040904E4 table.
        QTest::newRow("translated table only has other") << Translation + "0C0904E4\n" + Table0409
                                                                + "CompanyName=Fallback\n"
                                                         << "";
        // The CR before the line end is not kept in the value.
        QTest::newRow("no translation, 040904E4 table") << Table0409 + "CompanyName=Fallback\r\n" << "Fallback";
        QTest::newRow("no translation, no 040904E4 table") << Table0C09 + "CompanyName=Own\n" << "";
        QTest::newRow("paths ignore case") << Table0409.toLower() + "companyname=Lower\n" << "Lower";
        // The value is everything after the first "=".
        QTest::newRow("value with equals sign") << Table0409 + "CompanyName=A=B\n" << "A=B";
    }

    void lookupFollowsTheTranslationTable()
    {
        QFETCH(QString, block);
        QFETCH(QString, company);
        QTemporaryDir dir;
        const QString path = dir.filePath("crafted");
        QVERIFY(WriteElf(path, CraftElf(block)));
        const TVerInfo info(path, false);
        QCOMPARE(info.GetValue(viCompanyName), company);
        QCOMPARE(info.GetValue(viAuthor), "");
    }

    void missingOrDamagedBlock_data()
    {
        const QByteArray good = CraftElf(OwnBlock());
        // Copies the intact file and overwrites 64 bits at an offset; with 64-byte section
        // headers, TableAt + 64 and TableAt + 128 address the second and third entries, and 0x18
        // and 0x20 their offset and size fields.
        const auto patched = [&](int at, quint64 value) {
            QByteArray elf = good;
            Put<quint64>(elf, at, value);
            return elf;
        };
        QTest::addColumn<QByteArray>("content");   // null: no file
        QTest::addColumn<QString>("error");        // empty: found
        const QString missing = "File not found or unaccessable.";
        const QString unreadable = "Cannot obtain version info.";
        QTest::newRow("no file") << QByteArray() << missing;
        QTest::newRow("not an ELF file") << QByteArray("#!/bin/sh\n") << missing;
        QTest::newRow("no such section")
            << QByteArray(good).replace(".vellomat_version", ".vellomat_versioN") << missing;
        QTest::newRow("name cut off before its end") << patched(TableAt + 64 + 0x20, 28) << missing;
        QTest::newRow("section table past the end") << patched(0x28, ~quint64(0) - 100) << missing;
        QTest::newRow("names past the end") << patched(TableAt + 64 + 0x18, 1u << 30) << missing;
        QTest::newRow("name offset past the names") << patched(TableAt + 128, 1000) << missing;
        // Dropping the last five bytes cuts the block's contents, so the section is found but
        // unreadable.
        QTest::newRow("block cut off") << good.left(good.size() - 5) << unreadable;
        QTest::newRow("block size huge") << patched(TableAt + 128 + 0x20, ~quint64(0)) << unreadable;
        QTest::newRow("whole file") << good << "";
    }

    void missingOrDamagedBlock()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, error);
        QTemporaryDir dir;
        const QString path = dir.filePath("program");
        if (!content.isNull())
            QVERIFY(WriteElf(path, content));
        // Returns the product name, or the thrown message prefixed with "error: ", so all cases
        // compare as one string.
        const auto raised = [&](bool raise) {
            try {
                const TVerInfo info(path, raise);
                return info.GetValue(viProductName);
            } catch (const EVerInfoError& e) {
                return "error: " + e.Message();
            }
        };
        if (error.isEmpty()) {
            QCOMPARE(raised(true), "Crafted");
        } else if (error.startsWith("File")) {
            QCOMPARE(raised(true), "error: " + error);
            QCOMPARE(raised(false), "");
        } else {
            // The unreadable error is thrown even with raise false.
            QCOMPARE(raised(false), "error: " + error);
        }
    }
};

QTEST_MAIN(TestVerInfo)
#include "tst_verinfo.moc"
