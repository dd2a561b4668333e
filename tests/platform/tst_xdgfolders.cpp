// The XDG base folders: what each variable gives, and when its default
// stands in for it.

#include "platform/XdgFolders.h"

#include <QDir>
#include <QtTest>

namespace {

using TFolders = QStringList (*)();

// Each single-folder lookup is wrapped in a list so that all five variables fit one function type
// in Lookups.
QStringList ConfigHome() { return {XdgConfigHome()}; }
QStringList DataHome() { return {XdgDataHome()}; }
QStringList StateHome() { return {XdgStateHome()}; }

// Keys are the variable names the data rows use; a name missing here would make value() return a
// null function pointer.
const QMap<QString, TFolders> Lookups{
    {"XDG_CONFIG_HOME", ConfigHome},
    {"XDG_DATA_HOME", DataHome},
    {"XDG_STATE_HOME", StateHome},
    {"XDG_CONFIG_DIRS", XdgConfigDirs},
    {"XDG_DATA_DIRS", XdgDataDirs},
};

} // namespace

class TestXdgFolders : public QObject {
    Q_OBJECT

private slots:
    void folderOfEachVariable_data()
    {
        QTest::addColumn<QString>("variable");
        QTest::addColumn<bool>("set");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QStringList>("folders");
        const QString home = QDir::homePath();
        const QStringList dataDirs{"/usr/local/share", "/usr/share"};

        // An absolute value is taken as it is.
        QTest::newRow("config home absolute") << "XDG_CONFIG_HOME" << true << "/tmp/cfg" << QStringList{"/tmp/cfg"};
        // A relative value is ignored, and the default under the home folder takes its place.
        QTest::newRow("config home relative") << "XDG_CONFIG_HOME" << true << "cfg" << QStringList{home + "/.config"};
        // An empty value is treated like a relative one and gives the default too.
        QTest::newRow("config home empty") << "XDG_CONFIG_HOME" << true << "" << QStringList{home + "/.config"};
        QTest::newRow("data home absolute") << "XDG_DATA_HOME" << true << "/tmp/data" << QStringList{"/tmp/data"};
        QTest::newRow("data home relative") << "XDG_DATA_HOME" << true << "./data"
                                            << QStringList{home + "/.local/share"};
        QTest::newRow("data home unset") << "XDG_DATA_HOME" << false << "" << QStringList{home + "/.local/share"};
        QTest::newRow("state home relative") << "XDG_STATE_HOME" << true << "state"
                                             << QStringList{home + "/.local/state"};
        // The list is split on ':', and relative and empty entries are dropped: "/a:rel:/b::"
        // gives /a and /b.
        QTest::newRow("config dirs, relative dropped") << "XDG_CONFIG_DIRS" << true << "/a:rel:/b::"
                                                       << QStringList{"/a", "/b"};
        // When no absolute entry remains, the default /etc/xdg takes the list's place.
        QTest::newRow("config dirs all relative") << "XDG_CONFIG_DIRS" << true << "rel:x/y"
                                                  << QStringList{"/etc/xdg"};
        QTest::newRow("data dirs, relative dropped") << "XDG_DATA_DIRS" << true << "share:/opt/share"
                                                     << QStringList{"/opt/share"};
        // The unset data list gives its two default folders.
        QTest::newRow("data dirs unset") << "XDG_DATA_DIRS" << false << "" << dataDirs;
    }

    void folderOfEachVariable()
    {
        QFETCH(QString, variable);
        QFETCH(bool, set);
        QFETCH(QString, value);
        QFETCH(QStringList, folders);
        const QByteArray name = variable.toLatin1();
        // A set variable is written even when empty, so the "empty" row tests a present but empty
        // variable rather than an unset one.
        if (set)
            qputenv(name.constData(), QFile::encodeName(value));
        else
            qunsetenv(name.constData());
        QCOMPARE(Lookups.value(variable)(), folders);
    }
};

// Creates a QCoreApplication but no GUI.
QTEST_GUILESS_MAIN(TestXdgFolders)
#include "tst_xdgfolders.moc"
