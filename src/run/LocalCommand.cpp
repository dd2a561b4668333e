#include "run/LocalCommand.h"

#include <QFile>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace {

// Spawn settings: input from /dev/null; every signal back to its default and
// none blocked, since an ignored SIGPIPE, say, would otherwise pass on to the
// command's pipelines.
class TSpawnSettings {
public:
    TSpawnSettings()
    {
        posix_spawn_file_actions_init(&FActions);
        posix_spawn_file_actions_addopen(&FActions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawnattr_init(&FAttributes);
        sigset_t all, none;
        sigfillset(&all);
        sigemptyset(&none);
        posix_spawnattr_setsigdefault(&FAttributes, &all);
        posix_spawnattr_setsigmask(&FAttributes, &none);
        posix_spawnattr_setflags(&FAttributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    }
    ~TSpawnSettings()
    {
        posix_spawnattr_destroy(&FAttributes);
        posix_spawn_file_actions_destroy(&FActions);
    }
    TSpawnSettings(const TSpawnSettings&) = delete;
    TSpawnSettings& operator=(const TSpawnSettings&) = delete;

    const posix_spawn_file_actions_t* Actions() const { return &FActions; }
    const posix_spawnattr_t* Attributes() const { return &FAttributes; }

private:
    posix_spawn_file_actions_t FActions;
    posix_spawnattr_t FAttributes;
};

} // namespace

bool RunShellCommand(const QString& command, const QString& shell)
{
    QByteArray program = QFile::encodeName(shell);
    QByteArray option("-c");
    QByteArray line = (command + QStringLiteral(" > /dev/null")).toUtf8();
    char* argv[] = {program.data(), option.data(), line.data(), nullptr};

    const TSpawnSettings settings;
    pid_t pid = 0;
    if (posix_spawn(&pid, program.constData(), settings.Actions(), settings.Attributes(), argv, environ) != 0)
        return false;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return true;
}
