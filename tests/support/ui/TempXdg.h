#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// Fresh, empty XDG folders for one test: XDG_CONFIG_HOME, XDG_CONFIG_DIRS,
// XDG_DATA_HOME, XDG_DATA_DIRS and XDG_STATE_HOME point into a temporary
// folder while the object lives, and get their old values back when it is
// destroyed.
class TTempXdg {
public:
    TTempXdg();
    ~TTempXdg();
    TTempXdg(const TTempXdg&) = delete;
    TTempXdg& operator=(const TTempXdg&) = delete;

    QString Root() const { return FDir.path(); }
    QString StateHome() const { return FDir.path() + QStringLiteral("/state"); }
    // The registry files of the current user and of the machine.
    QString UserRegFile() const;
    QString MachineRegFile() const;

    // Writes text (UTF-8) to path, creating its folder.
    static void WriteFile(const QString& path, const QString& text);
    // The file's text, empty when it cannot be read.
    static QString ReadFile(const QString& path);

    // The header line of a key below the program's settings, for example
    // "[HKEY_CURRENT_USER\Software\Tallowby Utilities Pty Ltd\vellomat\MainForm]".
    static QString SettingsKey(const QString& section);
    // Writes user.reg with the editor's version line, then the lines.
    void WriteUserSettings(const QStringList& lines) const;

private:
    struct TSaved {
        const char* Name;
        QByteArray Value;
        bool WasSet;
    };
    QTemporaryDir FDir;
    QList<TSaved> FSaved;
};
