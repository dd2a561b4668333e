#pragma once

// The base of the test classes that run the built program against a real
// server: a pyftpdlib peer, fresh settings folders, a local folder whose
// "run.ftp" is the script, and the command line that connects to the peer.

#include "support/PyFtpServer.h"
#include "support/TestFiles.h"
#include "support/ui/TempXdg.h"

#include <QMap>
#include <QObject>
#include <QTest>

class CliRunTest : public QObject {
protected:
    PyFtpServer ftpd;
    TTempXdg xdg;
    TestFiles local;
    QString script;

    QString host() const { return QStringLiteral("127.0.0.1:%1").arg(ftpd.port()); }
    QMap<QString, QString> password() const { return {{"VELLOMAT_PASSWORD", ftpd.password()}}; }
    QStringList connection() const { return {"--run", script, "--host", host(), "--user", ftpd.user()}; }

    // For initTestCase.
    void startPeer()
    {
        QVERIFY2(ftpd.start(), qPrintable(ftpd.errorString()));
        QVERIFY(local.isValid());
        script = local.path("run.ftp");
    }
};
