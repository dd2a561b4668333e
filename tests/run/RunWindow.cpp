/*
 * Builds the fixture the run tests share: a main window made from a temporary config root, driven
 * through its actions and edit fields against one of two FTP peers. RunPeer::start picks the peer
 * by name. The scripted peer answers from an in-process server with canned replies. The real peer
 * wraps a pyftpdlib server and reads its home folder from disk. A RunWindow member order matters:
 * xdg is built before window, so the settings file exists when the program reads it, and guard
 * attaches to the FTP client of that same window.
 */
#include "RunWindow.h"

#include "ftp/FtpClient.h"
#include "ftp/FtpSession.h"

#include "support/RunSummary.h"

#include "support/PyFtpServer.h"

#include <QDir>
#include <QFileInfo>
#include <QStatusBar>

namespace {

// Answers like pyftpdlib for the names the run tests use.
class ScriptedPeer final : public RunPeer {
public:
    // The replies for DELE and SITE are set before the server starts, so the first command already
    // gets them.
    bool start()
    {
        FServer.setReply(QStringLiteral("DELE"), ScriptedReply::text("550 No such file or directory.\r\n"));
        FServer.setReply(QStringLiteral("SITE"), ScriptedReply::text("214 Help command successful.\r\n"));
        return FServer.start();
    }
    quint16 port() const override { return FServer.port(); }
    QString user() const override { return QStringLiteral("tester"); }
    QString password() const override { return QStringLiteral("secret"); }
    void putFile(const QString& name, const QByteArray& content) override { FServer.setFile(name, content); }
    QByteArray file(const QString& name) const override
    {
        // Only an uploaded file counts; a name the server never received gives an empty array.
        return FServer.hasReceived(name) ? FServer.receivedFile(name) : QByteArray();
    }
    bool exists(const QString& name) const override
    {
        // A name counts as made when a file of that name was uploaded or when an MKD with exactly
        // that name was sent.
        return FServer.hasReceived(name) || FServer.commands().contains("MKD " + name);
    }
    ScriptedFtpServer* scripted() override { return &FServer; }

private:
    ScriptedFtpServer FServer;
};

class RealPeer final : public RunPeer {
public:
    // A failed start puts the server's reason into error, if one was given; the start also fails
    // if the pub folder cannot be made in the server's home.
    bool start(QString* error)
    {
        if (!FServer.start()) {
            if (error)
                *error = FServer.errorString();
            return false;
        }
        return QDir(FServer.home()).mkdir(QStringLiteral("pub"));
    }
    quint16 port() const override { return FServer.port(); }
    QString user() const override { return FServer.user(); }
    QString password() const override { return FServer.password(); }
    void putFile(const QString& name, const QByteArray& content) override
    {
        QFile file(FServer.homePath(name));
        // A short or failed write aborts the whole test run through qFatal.
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            qFatal("cannot write %s", qPrintable(file.fileName()));
    }
    QByteArray file(const QString& name) const override { return TestFiles::read(FServer.homePath(name)); }
    bool exists(const QString& name) const override { return QFileInfo::exists(FServer.homePath(name)); }

private:
    PyFtpServer FServer;
};

} // namespace

// Any kind other than "scripted" gets the real server; error is filled only by that one.
std::unique_ptr<RunPeer> RunPeer::start(const QString& kind, QString* error)
{
    if (kind == QLatin1String("scripted")) {
        auto peer = std::make_unique<ScriptedPeer>();
        return peer->start() ? std::move(peer) : nullptr;
    }
    auto peer = std::make_unique<RealPeer>();
    return peer->start(error) ? std::move(peer) : nullptr;
}

void addPeerRows()
{
    QTest::addColumn<QString>("peer");
    // The row names match the kinds RunPeer::start knows.
    QTest::newRow("scripted") << QStringLiteral("scripted");
    QTest::newRow("pyftpdlib") << QStringLiteral("pyftpdlib");
}

namespace {

// The offscreen platform cannot raise windows and says so each time the run
// log is brought forward; nothing else is silenced.
void DropRaiseWarnings()
{
    // The handler is installed only on the first call, since next is a static; next keeps the
    // previous handler, and every other message is passed on to it.
    static const QtMessageHandler next = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext& context, const QString& message) {
            if (message != QLatin1String("This plugin does not support raise()"))
                next(type, context, message);
        });
}

TCommandLine ProgramWithSettings(const TTempXdg& xdg, const QStringList& userSettings)
{
    // An empty list writes no settings file, so the program starts with defaults.
    if (!userSettings.isEmpty())
        xdg.WriteUserSettings(userSettings);
    return ProgramIn(xdg.Root());
}

} // namespace

// Members are built in the order they are declared, so xdg and local exist before the window reads
// its settings, and guard watches the client the window's run session uses.
RunWindow::RunWindow(const QStringList& userSettings)
    : window(ProgramWithSettings(xdg, userSettings)),
      guard(static_cast<TFtpSession&>(window.RunDriver().Session()).Client()),
      FHere(local.folder())
{
    DropRaiseWarnings();
    // Every fixture starts like a fresh program: no log window yet.
    FreeRunLog();
    QObject::connect(window.statusBar(), &QStatusBar::messageChanged,
                     [this](const QString& text) { statusMessages << text; });
    window.show();
}

RunWindow::~RunWindow()
{
    // The log is freed again so that a later fixture starts without it.
    FreeRunLog();
}

void RunWindow::open(const QList<ScriptLine>& lines, const std::function<void(TFTPset&)>& extra)
{
    const QString path = xdg.Root() + QStringLiteral("/run.ftp");
    // Commands are numbered from 0 in list order; extra runs after them and can add to the script.
    WriteScript(path, [&](TFTPset& script) {
        for (int i = 0; i < lines.size(); ++i)
            script.SetCommand(i, lines[i].command, lines[i].ignoreError);
        if (extra)
            extra(script);
    });
    window.OpenFile(path);
}

void RunWindow::connectTo(const RunPeer& peer)
{
    setConnection(QStringLiteral("%1:%2").arg(QLatin1String(Host)).arg(peer.port()), peer.user(), peer.password());
}

void RunWindow::setConnection(const QString& host, const QString& user, const QString& password)
{
    Edit(window, "EditHost")->setText(host);
    Edit(window, "EditUser")->setText(user);
    Edit(window, "EditPassword")->setText(password);
}

bool RunWindow::run()
{
    // The guard is armed only while the Run action runs; fired() tells whether it had to end a run
    // that hung.
    guard.arm(GuardMs);
    action("FileRun")->trigger();
    guard.disarm();
    return !guard.fired();
}

QStringList RunWindow::log() const
{
    // The run summary is stripped off; an absent log gives an empty list.
    return WithoutRunSummary(FormLog() ? FormLog()->Lines() : QStringList());
}

QString RunWindow::summary() const
{
    return RunSummaryOf(FormLog() ? FormLog()->Lines() : QStringList());
}

void RunWindow::closeLog()
{
    if (FormLog())
        FormLog()->close();
}

QString RunWindow::status() const
{
    return window.statusBar()->currentMessage();
}

TFtpClient& RunWindow::ftp()
{
    // The same client the guard is attached to in the constructor.
    return static_cast<TFtpSession&>(window.RunDriver().Session()).Client();
}

QStringList RunWindow::enabledActions()
{
    // The action names looked up, in the order enabledActions reports them.
    static const char* const names[] = {"FileNew",  "FileOpen", "FileSave",     "FileSaveAs",
                                        "FileProperties", "FileRun", "FileStop", "FileExit",
                                        "FileRegisterExtention", "HelpContents", "HelpAbout"};
    QStringList enabled;
    for (const char* name : names)
        if (action(name)->isEnabled())
            enabled << QString::fromLatin1(name);
    return enabled;
}
