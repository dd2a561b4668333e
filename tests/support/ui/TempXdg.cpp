/*
 * Points five XDG environment variables at subfolders of a temporary directory for as long as a
 * TTempXdg lives, and on destruction gives each variable back its earlier value or unset state.
 * Helpers build the paths of the user and machine registry files under the config and etc
 * subfolders, and read or write UTF-8 text files there. Variables and Folders are parallel arrays:
 * the constructor pairs the variable at position i with the folder at position i.
 */
#include "support/ui/TempXdg.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <iterator>

namespace {

// Must keep the same length and order as Folders, because the constructor indexes both with one
// counter.
const char* const Variables[] = {"XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "XDG_DATA_HOME", "XDG_DATA_DIRS",
                                 "XDG_STATE_HOME"};
const char* const Folders[] = {"config", "etc", "data", "share", "state"};

} // namespace

TTempXdg::TTempXdg()
{
    for (size_t i = 0; i < std::size(Variables); ++i) {
        // WasSet is saved apart from the value because qgetenv gives an empty array both for an
        // unset variable and for one set to empty.
        FSaved.append({Variables[i], qgetenv(Variables[i]), qEnvironmentVariableIsSet(Variables[i])});
        const QString folder = FDir.path() + QLatin1Char('/') + QLatin1String(Folders[i]);
        // The folder is created before the variable points at it, so code that reads the variable
        // finds a folder that exists.
        QDir().mkpath(folder);
        qputenv(Variables[i], QFile::encodeName(folder));
    }
}

TTempXdg::~TTempXdg()
{
    for (const TSaved& saved : FSaved) {
        // A variable that was unset before is removed again rather than left set to an empty
        // value.
        if (saved.WasSet)
            qputenv(saved.Name, saved.Value);
        else
            qunsetenv(saved.Name);
    }
}

QString TTempXdg::UserRegFile() const
{
    return FDir.path() + QStringLiteral("/config/Tallowby Utilities Pty Ltd/user.reg");
}

QString TTempXdg::MachineRegFile() const
{
    return FDir.path() + QStringLiteral("/etc/Tallowby Utilities Pty Ltd/machine.reg");
}

void TTempXdg::WriteFile(const QString& path, const QString& text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // If the file cannot be opened, nothing is written and no error is reported.
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(text.toUtf8());
}

QString TTempXdg::ReadFile(const QString& path)
{
    QFile file(path);
    // A file that cannot be read and an empty file both give an empty string.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QString TTempXdg::SettingsKey(const QString& section)
{
    return QStringLiteral("[HKEY_CURRENT_USER\\Software\\Tallowby Utilities Pty Ltd\\vellomat\\%1]").arg(section);
}

void TTempXdg::WriteUserSettings(const QStringList& lines) const
{
    // Lines end in CRLF, a blank line follows the version line, and the text ends with a CRLF.
    WriteFile(UserRegFile(),
              QStringLiteral("Windows Registry Editor Version 5.00\r\n\r\n") + lines.join(QStringLiteral("\r\n"))
                  + QStringLiteral("\r\n"));
}
