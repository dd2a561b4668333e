#pragma once

// Fixtures of the run tests: a main window ready to run scripts, against
// either of the two FTP peers (the scripted in-process server or a real
// pyftpdlib), with every status message recorded.
//
//     RunWindow w;
//     auto peer = RunPeer::start(kind);
//     w.open({{"PWD"}, {"DELE x", true}});
//     w.connectTo(*peer);
//     QVERIFY(w.run());   // false: the hang guard had to end it
//     QCOMPARE(w.log(), ...);

#include "app/MainWindowProbe.h"
#include "runlog/Common.h"
#include "runlog/RunLog.h"
#include "support/HangGuard.h"
#include "support/ScriptedFtpServer.h"
#include "support/TestFiles.h"
#include "support/ui/ScriptedPrompts.h"
#include "support/ui/TempXdg.h"

#include <memory>

class TFtpClient;

// One FTP peer as the run sees it.
class RunPeer {
public:
    virtual ~RunPeer() = default;

    // "scripted" or "pyftpdlib"; null when it cannot start (see error).
    static std::unique_ptr<RunPeer> start(const QString& kind, QString* error = nullptr);

    virtual quint16 port() const = 0;
    virtual QString user() const = 0;
    virtual QString password() const = 0;
    // A file of the server's folder: put there for a download, or as an
    // upload left it (null when there is none).
    virtual void putFile(const QString& name, const QByteArray& content) = 0;
    virtual QByteArray file(const QString& name) const = 0;
    // Whether the run made name on the server (a folder by MKD, or a file).
    virtual bool exists(const QString& name) const = 0;
    // The scripted server, to change its replies; null for the real one.
    virtual ScriptedFtpServer* scripted() { return nullptr; }
};

// The data column "peer" with one row per peer.
void addPeerRows();

struct ScriptLine {
    ScriptLine(const char* text, bool ignore = false) : command(QString::fromUtf8(text)), ignoreError(ignore) {}
    ScriptLine(const QString& text, bool ignore = false) : command(text), ignoreError(ignore) {}
    QString command;
    bool ignoreError = false;
};

class RunWindow {
public:
    static constexpr int GuardMs = 30000;
    static constexpr char Host[] = "127.0.0.1";

    // userSettings: lines of the settings file the window reads (see
    // TTempXdg::WriteUserSettings); none by default.
    explicit RunWindow(const QStringList& userSettings = {});
    ~RunWindow();
    RunWindow(const RunWindow&) = delete;
    RunWindow& operator=(const RunWindow&) = delete;

    // Writes the script and opens it; extra adds to it (parameters, say).
    void open(const QList<ScriptLine>& lines, const std::function<void(TFTPset&)>& extra = {});
    // Host "127.0.0.1:<port>" with the peer's user and password.
    void connectTo(const RunPeer& peer);
    void setConnection(const QString& host, const QString& user, const QString& password);
    // Runs the script through the Run action. False when the hang guard had
    // to end the run.
    bool run();

    // The run log's lines; empty when it was never created.
    // Without the run's summary at its end (see RunSummary.h).
    QStringList log() const;
    QString summary() const;
    // Closes the run log as its close box does (it empties it).
    void closeLog();
    QString status() const;
    TFtpClient& ftp();
    QAction* action(const char* name) { return Action(window, name); }
    // The names of the window's actions that are enabled (a hidden action
    // counts as disabled).
    QStringList enabledActions();

    TTempXdg xdg;
    TScriptedPrompts prompts;
    TestFiles local;   // the current folder while the fixture lives
    TFormMain window;
    HangGuard guard;
    QStringList statusMessages;   // every text the status line showed, in order

private:
    CurrentFolder FHere;
};
