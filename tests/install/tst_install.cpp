// What `cmake --install` and `make package` deliver: the installed tree is
// valid for the desktop (entry, AppStream data, manual pages), its completion
// offers every option and file names as they are typed, the installed
// program finds its help file and runs a script from any folder; the package
// carries the same files, dependencies from the libraries it links and no
// maintainer scripts, and lintian finds nothing to say of it.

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

// Status stays -1 when the process did not end normally, so a check for Status 0 fails on a crash
// or a timeout just as it does on a nonzero exit.
struct TOutcome {
    int Status = -1;
    QString Out, Err;
};

// Runs a program to its end and collects its exit code and both output streams, decoded as UTF-8.
// The given variables are added over a copy of this process's environment, so PATH and the rest
// are inherited. An empty folder keeps the current working directory.
TOutcome Run(const QString& program, const QStringList& arguments, const QMap<QString, QString>& environment = {},
             const QString& folder = {})
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // An entry given here replaces an inherited one of the same name, as DESTDIR or MANPAGER do.
    for (auto it = environment.begin(); it != environment.end(); ++it)
        env.insert(it.key(), it.value());
    process.setProcessEnvironment(env);
    if (!folder.isEmpty())
        process.setWorkingDirectory(folder);
    process.start(program, arguments);
    // Waits up to ten minutes (600000 ms). A timeout or a crash returns the default outcome, with
    // Status -1 and no output, rather than a partial one.
    if (!process.waitForFinished(600000) || process.exitStatus() != QProcess::NormalExit)
        return {};
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

} // namespace

// Installs the build once into a temporary DESTDIR for the whole test case. Then checks the staged
// tree, runs its tools and program, and builds and inspects the Debian package from the build
// directory.
class TestInstall : public QObject {
    Q_OBJECT

    QTemporaryDir destDir;
    // The staged /usr, that is destDir/usr. It is set by initTestCase, so every other test depends
    // on that having run first.
    QString prefix;

    // Joins a path relative to /usr onto the staged root, so "bin/vellomat" becomes
    // "<destDir>/usr/bin/vellomat".
    QString installed(const QString& relative) const { return prefix + QLatin1Char('/') + relative; }

private slots:
    void initTestCase()
    {
        QVERIFY(destDir.isValid());
        // The prefix is /usr but DESTDIR points at the temporary folder. Paths written into the
        // installed files are therefore those of a real /usr install, while the files themselves
        // land under destDir.
        const TOutcome install =
            Run(CMAKE_COMMAND, {"--install", BUILD_DIR, "--prefix", "/usr"}, {{"DESTDIR", destDir.path()}});
        // On failure the output of cmake becomes the message, so the reason shows in the test log.
        QVERIFY2(install.Status == 0, qPrintable(install.Out + install.Err));
        prefix = destDir.filePath("usr");
    }

    void installedFiles_data()
    {
        QTest::addColumn<QString>("path");
        // One row per file, named by its path, so a missing file is named in the report.
        for (const char* path :
             {"bin/vellomat", "share/vellomat/vellomat.hlp", "share/applications/vellomat.desktop",
              "share/mime/packages/vellomat.xml", "share/metainfo/io.github.tallowby.vellomat.metainfo.xml",
              "share/icons/hicolor/scalable/apps/vellomat.svg", "share/icons/hicolor/256x256/apps/vellomat.png",
              "share/man/man1/vellomat.1.gz", "share/man/man5/vellomat-script.5.gz",
              "share/bash-completion/completions/vellomat", "share/doc/vellomat/copyright",
              "share/doc/vellomat/changelog.gz"})
            QTest::newRow(path) << QString(path);
    }
    void installedFiles()
    {
        QFETCH(QString, path);
        // isFile is false both for a missing path and for a folder, so each row must be a regular
        // file.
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
        QTest::newRow("manual page") << "man" << QStringList{"--warnings", "-E", "UTF-8", "-l", "share/man/man1/vellomat.1.gz"};
        QTest::newRow("script format") << "man"
                                       << QStringList{"--warnings", "-E", "UTF-8", "-l", "share/man/man5/vellomat-script.5.gz"};
    }
    void validators()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        // Each validator runs from inside the staged /usr so the relative paths of the rows
        // resolve. MANWIDTH fixes the page width, and MANPAGER=cat keeps man from waiting on a
        // pager.
        const TOutcome check = Run(program, arguments, {{"MANWIDTH", "80"}, {"MANPAGER", "cat"}}, prefix);
        QVERIFY2(check.Status == 0, qPrintable(check.Out + check.Err));
        // appstreamcli is held only to its exit status; for the other two tools any text on stderr
        // is a warning and fails the row.
        if (program == "desktop-file-validate" || program == "man")
            QVERIFY2(check.Err.isEmpty(), qPrintable(check.Err));
        if (program == "man")
            QVERIFY(check.Out.contains("SEE ALSO"));
    }

    // An option that is added must reach the completion and the manual.
    void everyOptionIsCompletedAndDocumented()
    {
        const QString completion = installed("share/bash-completion/completions/vellomat");
        // Sources the installed completion script, poses the word "-" after the program name and
        // calls _vellomat directly, then prints each reply on its own line. The script path is
        // passed as $0, so blanks in it need no quoting inside the command.
        const TOutcome offered = Run("bash", {"-c", "source \"$0\"; COMP_WORDS=(vellomat -); COMP_CWORD=1; _vellomat; "
                                                   "printf '%s\\n' \"${COMPREPLY[@]}\"",
                                              completion});
        QCOMPARE(offered.Status, 0);
        const QStringList words = offered.Out.split('\n', Qt::SkipEmptyParts);
        const QString roff = Run("gzip", {"-dc", installed("share/man/man1/vellomat.1.gz")}).Out;
        // Options are searched for in the raw roff source, so the section header is checked first
        // to show the page was decompressed.
        QVERIFY(roff.contains(".SH OPTIONS"));
        // For each option the program knows, the completion must offer it as a whole word. The
        // manual must contain it with every "-" written "\-", as roff escapes hyphens, so "--run"
        // is looked for as "\-\-run".
        for (const QString& option : CliOptionNames()) {
            QVERIFY2(words.contains(option), qPrintable(option + " not completed"));
            QVERIFY2(roff.contains(QString(option).replace("-", "\\-")), qPrintable(option + " not in the manual"));
        }
    }

    // As typed: names with blanks, escaped or quoted, and values joined to
    // their option with "=", which bash splits off as a word of its own.
    void completion_data()
    {
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<QStringList>("offered");
        QTest::newRow("a name with a blank") << QStringList{"--run", "my"} << QStringList{"my file.ftp"};
        QTest::newRow("escaped blank") << QStringList{"--run", "my\\ f"} << QStringList{"my file.ftp"};
        QTest::newRow("quoted") << QStringList{"--log", "\"my"} << QStringList{"my file.ftp"};
        QTest::newRow("a folder with a blank") << QStringList{"--run", "su"} << QStringList{"sub dir"};
        QTest::newRow("scripts and folders only") << QStringList{"o"} << QStringList{"other.ftp"};
        // When "--run=my" reaches the function as one word, each reply keeps the "--run=" prefix
        // so it replaces the whole word. When bash has split at "=", only the value is offered.
        QTest::newRow("--run=, one word") << QStringList{"--run=my"} << QStringList{"--run=my file.ftp"};
        QTest::newRow("--run=, split") << QStringList{"--run", "=", "my"} << QStringList{"my file.ftp"};
        // After "--tls =" with nothing typed, all three modes are offered. Replies are sorted
        // before comparing, so rows list them alphabetically.
        QTest::newRow("--tls= alone") << QStringList{"--tls", "="} << QStringList{"explicit", "implicit", "none"};
        QTest::newRow("--on-error=, split") << QStringList{"--on-error", "=", "i"} << QStringList{"ignore"};
        QTest::newRow("--log=, split") << QStringList{"--log", "=", "n"} << QStringList{"notes.txt"};
    }
    void completion()
    {
        QFETCH(QStringList, words);
        // Each row gets a fresh folder holding "sub dir" and three empty files. Each file is
        // created by opening it for writing and closed when its QFile goes out of scope.
        QTemporaryDir folder;
        QVERIFY(QDir(folder.path()).mkpath("sub dir"));
        for (const char* name : {"my file.ftp", "other.ftp", "notes.txt"}) {
            QFile file(folder.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        // The script path is $0 and the folder $1. After shift, the remaining arguments
        // ("vellomat" and the row's words) become COMP_WORDS, and COMP_CWORD points at the last of
        // them, the word being completed.
        const TOutcome offered =
            Run("bash", QStringList{"-c", "source \"$0\"; cd \"$1\"; shift; COMP_WORDS=(\"$@\"); "
                                          "COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _vellomat; printf '%s\\n' \"${COMPREPLY[@]}\"",
                                    installed("share/bash-completion/completions/vellomat"), folder.path(), "vellomat"}
                            + words);
        QCOMPARE(offered.Status, 0);
        QStringList replies = offered.Out.split('\n', Qt::SkipEmptyParts);
        // Sorted so the order in which the completion produces its replies does not matter.
        replies.sort();
        QTEST(replies, "offered");
    }

    // Nothing beside the installed program: the help comes from share/.
    void installedProgramFindsItsHelp()
    {
        // Starting from the installed bin folder, FindDataFile must reach share/vellomat. The
        // expected path is normalised with cleanPath, so the result must be normalised too.
        QCOMPARE(FindDataFile("vellomat.hlp", installed("bin")),
                 QDir::cleanPath(installed("share/vellomat/vellomat.hlp")));
    }

    void installedProgramRuns()
    {
        // A local FTP server for the run. If it cannot start, its error text is the failure
        // message.
        PyFtpServer ftpd;
        QVERIFY2(ftpd.start(), qPrintable(ftpd.errorString()));
        QTemporaryDir elsewhere;
        TFTPset script;
        // The script is saved in a temporary folder. The program is then run with that folder as
        // its working directory and only the bare name "job.ftp", so a relative script name must
        // resolve from the current folder.
        script.SetFileName(elsewhere.filePath("job.ftp"));
        script.SetCommand(0, "MKD made", false);
        QVERIFY(script.SaveToFile());
        // The host carries the server's port after a colon. The password goes in through
        // VELLOMAT_PASSWORD in the environment, not on the command line.
        const TOutcome run = Run(installed("bin/vellomat"),
                                 {"--run", "job.ftp", "--host", QString("127.0.0.1:%1").arg(ftpd.port()), "--user",
                                  ftpd.user()},
                                 {{"VELLOMAT_PASSWORD", ftpd.password()}}, elsewhere.path());
        QVERIFY2(run.Status == 0, qPrintable(run.Out + run.Err));
        // Both the program's report and the folder on the server must show that the MKD command
        // took effect.
        QVERIFY(run.Out.contains("MakeDir succeeded for MKD made"));
        QVERIFY(QFileInfo(ftpd.homePath("made")).isDir());
        // The version output must be exactly the program name, the built-in version and one
        // newline.
        QCOMPARE(Run(installed("bin/vellomat"), {"--version"}).Out, QStringLiteral("vellomat " VELLOMAT_VERSION "\n"));
    }

    // The package holds the installed tree under /usr, depends on what the
    // program links (found by dpkg-shlibdeps), and leaves the caches to the
    // triggers of the packages that own them.
    void debianPackage()
    {
        QTemporaryDir out;
        // cpack builds a DEB package from the build directory into a temporary output folder.
        const TOutcome pack = Run(CPACK_COMMAND, {"-G", "DEB", "-B", out.path()}, {}, BUILD_DIR);
        QVERIFY2(pack.Status == 0, qPrintable(pack.Out + pack.Err));
        const QStringList debs = QDir(out.path()).entryList({"vellomat_*.deb"});
        // Exactly one package file must result, and its name must carry the version right after
        // "vellomat_".
        QCOMPARE(debs.size(), 1);
        QVERIFY2(debs.first().startsWith("vellomat_" VELLOMAT_VERSION "_"), qPrintable(debs.first()));
        const QString deb = out.filePath(debs.first());

        // Reads three control fields; Depends must name the C library, the linked Qt libraries and
        // the platform plugin package.
        const TOutcome fields = Run("dpkg-deb", {"-f", deb, "Package", "Version", "Depends"});
        QCOMPARE(fields.Status, 0);
        QVERIFY2(fields.Out.contains("Package: vellomat\n"), qPrintable(fields.Out));
        QVERIFY2(fields.Out.contains("Version: " VELLOMAT_VERSION "\n"), qPrintable(fields.Out));
        for (const char* dependency : {"libc6", "libqt6core6", "libqt6widgets6", "libqt6network6", "qt6-qpa-plugins"})
            QVERIFY2(fields.Out.contains(dependency), qPrintable(fields.Out));

        const TOutcome control = Run("dpkg-deb", {"-I", deb});
        QCOMPARE(control.Status, 0);
        // dpkg-deb -I lists the members of the control archive; none of the four maintainer
        // scripts may appear by name.
        for (const char* script : {"postinst", "postrm", "preinst", "prerm"})
            QVERIFY2(!control.Out.contains(script), qPrintable(control.Out));

        const TOutcome contents = Run("dpkg-deb", {"-c", deb});
        QCOMPARE(contents.Status, 0);
        // The listing shows each path with a leading "./", so the expected paths are written that
        // way.
        for (const char* path : {"./usr/bin/vellomat", "./usr/share/vellomat/vellomat.hlp",
                                 "./usr/share/applications/vellomat.desktop", "./usr/share/mime/packages/vellomat.xml",
                                 "./usr/share/man/man1/vellomat.1.gz", "./usr/share/man/man5/vellomat-script.5.gz",
                                 "./usr/share/bash-completion/completions/vellomat",
                                 "./usr/share/doc/vellomat/copyright", "./usr/share/doc/vellomat/changelog.gz"})
            QVERIFY2(contents.Out.contains(path), path);

#ifdef VELLOMAT_SHIPPABLE_BUILD
        // No error or warning, and no note that a hardening flag is missing.
        const TOutcome lintian = Run("lintian", {"--display-info", "--tag-display-limit", "0", deb});
        // lintian must exit with 0, and no line may be an error ("E: "), a warning ("W: ") or name
        // a hardening tag.
        QVERIFY2(lintian.Status == 0, qPrintable(lintian.Out + lintian.Err));
        for (const QString& line : lintian.Out.split('\n', Qt::SkipEmptyParts))
            QVERIFY2(!line.startsWith("E: ") && !line.startsWith("W: ") && !line.contains(" hardening-"),
                     qPrintable(lintian.Out));
#endif

        // Unpacked as dpkg would, the program in it runs.
        QTemporaryDir root;
        // Extracts the package under a temporary root and runs the program found there.
        QCOMPARE(Run("dpkg-deb", {"-x", deb, root.path()}).Status, 0);
        QCOMPARE(Run(root.filePath("usr/bin/vellomat"), {"--version"}).Out,
                 QStringLiteral("vellomat " VELLOMAT_VERSION "\n"));
    }
};

QTEST_GUILESS_MAIN(TestInstall)
#include "tst_install.moc"
