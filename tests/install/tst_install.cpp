// What `cmake --install` and `make package` deliver: the installed tree is
// valid for the desktop (entry, AppStream data, manual page), its completion
// offers every option, the installed program finds its help file and runs a
// script from any folder; the package carries the same files, dependencies
// from the libraries it links and no maintainer scripts.

#include "cli/CliOptions.h"
#include "desktop/DataFiles.h"
#include "script/FTPclass.h"
#include "support/PyFtpServer.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

struct TOutcome {
    int Status = -1;
    QString Out, Err;
};

TOutcome Run(const QString& program, const QStringList& arguments, const QMap<QString, QString>& environment = {},
             const QString& folder = {})
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (auto it = environment.begin(); it != environment.end(); ++it)
        env.insert(it.key(), it.value());
    process.setProcessEnvironment(env);
    if (!folder.isEmpty())
        process.setWorkingDirectory(folder);
    process.start(program, arguments);
    if (!process.waitForFinished(600000) || process.exitStatus() != QProcess::NormalExit)
        return {};
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

} // namespace

class TestInstall : public QObject {
    Q_OBJECT

    QTemporaryDir destDir;
    QString prefix;

    QString installed(const QString& relative) const { return prefix + QLatin1Char('/') + relative; }

private slots:
    void initTestCase()
    {
        QVERIFY(destDir.isValid());
        const TOutcome install =
            Run(CMAKE_COMMAND, {"--install", BUILD_DIR, "--prefix", "/usr"}, {{"DESTDIR", destDir.path()}});
        QVERIFY2(install.Status == 0, qPrintable(install.Out + install.Err));
        prefix = destDir.filePath("usr");
    }

    void installedFiles_data()
    {
        QTest::addColumn<QString>("path");
        for (const char* path :
             {"bin/vellomat", "share/vellomat/vellomat.hlp", "share/applications/vellomat.desktop",
              "share/mime/packages/vellomat.xml", "share/metainfo/io.github.tallowby.vellomat.metainfo.xml",
              "share/icons/hicolor/scalable/apps/vellomat.svg", "share/icons/hicolor/256x256/apps/vellomat.png",
              "share/man/man1/vellomat.1", "share/bash-completion/completions/vellomat"})
            QTest::newRow(path) << QString(path);
    }
    void installedFiles()
    {
        QFETCH(QString, path);
        QVERIFY2(QFileInfo(installed(path)).isFile(), qPrintable(path));
    }

    // The desktop's own validators and the manual's renderer find nothing
    // to complain about.
    void validators_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("desktop entry") << "desktop-file-validate" << QStringList{"share/applications/vellomat.desktop"};
        QTest::newRow("AppStream") << "appstreamcli"
                                   << QStringList{"validate", "--no-net",
                                                  "share/metainfo/io.github.tallowby.vellomat.metainfo.xml"};
        QTest::newRow("manual page") << "man" << QStringList{"--warnings", "-E", "UTF-8", "-l", "share/man/man1/vellomat.1"};
    }
    void validators()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        const TOutcome check = Run(program, arguments, {{"MANWIDTH", "80"}, {"MANPAGER", "cat"}}, prefix);
        QVERIFY2(check.Status == 0, qPrintable(check.Out + check.Err));
        if (program == "desktop-file-validate" || program == "man")
            QVERIFY2(check.Err.isEmpty(), qPrintable(check.Err));
        if (program == "man")
            QVERIFY(check.Out.contains("EXIT STATUS"));
    }

    // An option that is added must reach the completion and the manual.
    void everyOptionIsCompletedAndDocumented()
    {
        const QString completion = installed("share/bash-completion/completions/vellomat");
        const TOutcome offered = Run("bash", {"-c", "source \"$0\"; COMP_WORDS=(vellomat -); COMP_CWORD=1; _vellomat; "
                                                   "printf '%s\\n' \"${COMPREPLY[@]}\"",
                                              completion});
        QCOMPARE(offered.Status, 0);
        const QStringList words = offered.Out.split('\n', Qt::SkipEmptyParts);
        QFile manual(installed("share/man/man1/vellomat.1"));
        QVERIFY(manual.open(QIODevice::ReadOnly));
        const QString roff = QString::fromUtf8(manual.readAll());
        for (const QString& option : CliOptionNames()) {
            QVERIFY2(words.contains(option), qPrintable(option + " not completed"));
            QVERIFY2(roff.contains(QString(option).replace("-", "\\-")), qPrintable(option + " not in the manual"));
        }
    }

    // Nothing beside the installed program: the help comes from share/.
    void installedProgramFindsItsHelp()
    {
        QCOMPARE(FindDataFile("vellomat.hlp", installed("bin")),
                 QDir::cleanPath(installed("share/vellomat/vellomat.hlp")));
    }

    void installedProgramRuns()
    {
        PyFtpServer ftpd;
        QVERIFY2(ftpd.start(), qPrintable(ftpd.errorString()));
        QTemporaryDir elsewhere;
        TFTPset script;
        script.SetFileName(elsewhere.filePath("job.ftp"));
        script.SetCommand(0, "MKD made", false);
        QVERIFY(script.SaveToFile());
        const TOutcome run = Run(installed("bin/vellomat"),
                                 {"--run", "job.ftp", "--host", QString("127.0.0.1:%1").arg(ftpd.port()), "--user",
                                  ftpd.user()},
                                 {{"VELLOMAT_PASSWORD", ftpd.password()}}, elsewhere.path());
        QVERIFY2(run.Status == 0, qPrintable(run.Out + run.Err));
        QVERIFY(run.Out.contains("MakeDir succeeded for MKD made"));
        QVERIFY(QFileInfo(ftpd.homePath("made")).isDir());
        QCOMPARE(Run(installed("bin/vellomat"), {"--version"}).Out, QStringLiteral("vellomat " VELLOMAT_VERSION "\n"));
    }

    // The package holds the installed tree under /usr, depends on what the
    // program links (found by dpkg-shlibdeps), and leaves the caches to the
    // triggers of the packages that own them.
    void debianPackage()
    {
        QTemporaryDir out;
        const TOutcome pack = Run(CPACK_COMMAND, {"-G", "DEB", "-B", out.path()}, {}, BUILD_DIR);
        QVERIFY2(pack.Status == 0, qPrintable(pack.Out + pack.Err));
        const QStringList debs = QDir(out.path()).entryList({"vellomat_*.deb"});
        QCOMPARE(debs.size(), 1);
        QVERIFY2(debs.first().startsWith("vellomat_" VELLOMAT_VERSION "_"), qPrintable(debs.first()));
        const QString deb = out.filePath(debs.first());

        const TOutcome fields = Run("dpkg-deb", {"-f", deb, "Package", "Version", "Depends"});
        QCOMPARE(fields.Status, 0);
        QVERIFY2(fields.Out.contains("Package: vellomat\n"), qPrintable(fields.Out));
        QVERIFY2(fields.Out.contains("Version: " VELLOMAT_VERSION "\n"), qPrintable(fields.Out));
        for (const char* dependency : {"libc6", "libqt6core6", "libqt6widgets6", "libqt6network6", "qt6-qpa-plugins"})
            QVERIFY2(fields.Out.contains(dependency), qPrintable(fields.Out));

        const TOutcome control = Run("dpkg-deb", {"-I", deb});
        QCOMPARE(control.Status, 0);
        for (const char* script : {"postinst", "postrm", "preinst", "prerm"})
            QVERIFY2(!control.Out.contains(script), qPrintable(control.Out));

        const TOutcome contents = Run("dpkg-deb", {"-c", deb});
        QCOMPARE(contents.Status, 0);
        for (const char* path : {"./usr/bin/vellomat", "./usr/share/vellomat/vellomat.hlp",
                                 "./usr/share/applications/vellomat.desktop", "./usr/share/mime/packages/vellomat.xml",
                                 "./usr/share/man/man1/vellomat.1", "./usr/share/bash-completion/completions/vellomat"})
            QVERIFY2(contents.Out.contains(path), path);

        // Unpacked as dpkg would, the program in it runs.
        QTemporaryDir root;
        QCOMPARE(Run("dpkg-deb", {"-x", deb, root.path()}).Status, 0);
        QCOMPARE(Run(root.filePath("usr/bin/vellomat"), {"--version"}).Out,
                 QStringLiteral("vellomat " VELLOMAT_VERSION "\n"));
    }
};

QTEST_GUILESS_MAIN(TestInstall)
#include "tst_install.moc"
