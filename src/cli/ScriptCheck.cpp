/*
 * Dry-runs a script without connecting: CheckScript gives the host and then each command, in
 * script order, to one TChecker, which adds a report line per command and a warning line under it
 * for each problem. The checker carries a current local folder, starting at startFolder and moved
 * only by LCD lines to existing folders, so later local names resolve where the run would be.
 * Result adds the count line last.
 */
#include "cli/ScriptCheck.h"

#include "platform/Exception.h"
#include "run/MirrorOptions.h"
#include "run/Wildcards.h"
#include "script/FTPclass.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

// Maps a command kind to its report label; ckServer and any kind not listed fall through to
// "server command".
QString KindName(TCommandKind kind)
{
    switch (kind) {
    case ckPut:
        return QStringLiteral("upload");
    case ckGet:
        return QStringLiteral("download");
    case ckLcd:
        return QStringLiteral("local folder");
    case ckLcmd:
        return QStringLiteral("local command");
    case ckMirror:
        return QStringLiteral("mirror");
    case ckServer:
        break;
    }
    return QStringLiteral("server command");
}

// Placeholders left after the expansion name no parameter.
QStringList UnknownPlaceholders(const QString& expanded)
{
    // Matches %%NAME%% where NAME holds no percent sign or whitespace; captured(0) keeps the
    // delimiters, so "cd %%dir%% %%dir%%" yields "%%dir%%" once after removeDuplicates.
    static const QRegularExpression placeholder(QStringLiteral("%%([^%\\s]+)%%"));
    QStringList found;
    for (auto it = placeholder.globalMatch(expanded); it.hasNext();)
        found << it.next().captured(0);
    found.removeDuplicates();
    return found;
}

// What /bin/sh -c takes for more than a character of a word.
const QString ShellCharacters = QStringLiteral("$`;|&'\"<>\n");

// The shell characters of text, each once, in the order they first come;
// a line break shows as \n.
QString ShellCharactersIn(const QString& text)
{
    QString found;
    for (const QChar c : text) {
        if (ShellCharacters.contains(c) && !found.contains(c))
            found += c;
    }
    // Example: "x;y$;z" gives ";$", each character once in first-seen order; a line break becomes
    // a backslash and an n, so the warning stays on one line.
    return found.replace(QLatin1Char('\n'), QLatin1String("\\n"));
}

class TChecker {
public:
    TChecker(const TFTPset& script, const QString& startFolder) : FScript(script), FFolder(startFolder) {}

    void Host(const QString& host)
    {
        if (host.isEmpty())
            Warn(QStringLiteral("no host: the script names none; give --host HOST[:PORT]"));
        else
            FResult.Lines << QStringLiteral("Host: %1").arg(host);
    }

    void Command(int index)
    {
        bool complete = true;
        // complete starts true and GetExpandedCommand may clear it; the expanded text is reported
        // either way.
        const QString expanded = FScript.GetExpandedCommand(index, &complete);
        const TCommandKind kind = FScript.GetCommandKind(expanded);
        // Numbers are 1-based, e.g. index 2 holding "PUT a b" reads "3 [upload] PUT a b".
        FResult.Lines << QStringLiteral("%1 [%2] %3").arg(index + 1).arg(KindName(kind), expanded);
        if (!complete)
            Warn(QStringLiteral("the parameters cannot be expanded: a value names itself"));
        else
            for (const QString& unknown : UnknownPlaceholders(expanded))
                Warn(QStringLiteral("%1 names no parameter; it stays as written").arg(unknown));
        // One follow-up check runs per line; an LCMD is scanned only when its expansion finished,
        // and from the unexpanded line, as ShellValues follows the placeholders itself.
        if (kind == ckPut || kind == ckGet)
            Transfer(kind, expanded);
        else if (kind == ckLcd)
            ChangeFolder(FScript.GetCommandArgument(expanded));
        else if (kind == ckLcmd && complete)
            ShellValues(FScript.GetCommand(index));
        else if (kind == ckMirror)
            Mirror(FScript.GetCommandArgument(expanded));
    }

    TScriptCheck Result()
    {
        // Appends the summary line, so Result is to be called once, after every command.
        FResult.Lines << (FResult.Warnings == 0 ? QStringLiteral("No warnings")
                                                : QStringLiteral("%1 warning(s)").arg(FResult.Warnings));
        return FResult;
    }

private:
    void Warn(const QString& text)
    {
        FResult.Lines << QStringLiteral("  warning: ") + text;
        ++FResult.Warnings;
    }

    void Transfer(TCommandKind kind, const QString& line)
    {
        QString first, second;
        FScript.SplitTransferNames(line, first, second);
        if (first.isEmpty() || second.isEmpty()) {
            Warn(kind == ckPut ? QStringLiteral("PUT needs two names, local then remote")
                               : QStringLiteral("GET needs two names, remote then local"));
            return;
        }
        if (kind == ckGet) {
            LocalTargetFolder(first, second);
            return;
        }
        // A name taken for several files passes when any file in its folder matches the pattern;
        // otherwise the name, passed through WithoutWildcardQuotes, must be an existing regular
        // file.
        if (NamesSeveralLocalFiles(Local(first))) {
            const TWildcardPath path = TWildcardPath::Split(Local(first));
            if (MatchingLocalFiles(path.Folder, path.Pattern).isEmpty())
                Warn(QStringLiteral("no local file matches %1").arg(Local(first)));
        } else if (!QFileInfo(Local(WithoutWildcardQuotes(first))).isFile()) {
            Warn(QStringLiteral("the local file %1 does not exist").arg(Local(WithoutWildcardQuotes(first))));
        }
    }

    // What a MIRROR moves is known only from the server's listings: here,
    // its words and its local side.
    void Mirror(const QString& arguments)
    {
        TMirrorOptions options;
        try {
            options = TMirrorOptions::Parse(arguments);
        } catch (const Exception& e) {
            Warn(QStringLiteral("MIRROR cannot run: %1").arg(e.Message()));
            return;
        }
        // An upload needs Source as an existing local folder; a download only needs the parent
        // folder of Target to exist.
        if (options.Upload && !QFileInfo(Local(options.Source)).isDir())
            Warn(QStringLiteral("the local folder %1 does not exist").arg(Local(options.Source)));
        if (!options.Upload && !QFileInfo(QFileInfo(Local(options.Target)).absolutePath()).isDir())
            Warn(QStringLiteral("the local folder %1 does not exist").arg(QFileInfo(Local(options.Target)).absolutePath()));
    }

    // A download lands in a folder that must exist: the local name itself
    // for several files, else the folder of the local name.
    void LocalTargetFolder(const QString& remote, const QString& local)
    {
        const QString target = Local(local);
        // Example with folder /w: if NamesSeveralFiles holds for "*.txt", GET *.txt out tests
        // /w/out; GET a.txt out/a.txt also tests /w/out.
        const QString folder = NamesSeveralFiles(remote) ? target : QFileInfo(target).absolutePath();
        if (!QFileInfo(folder).isDir())
            Warn(QStringLiteral("the local folder %1 does not exist").arg(folder));
    }

    // A value that reaches a local command line, there or through another
    // value, runs through the shell as it is: a file name chosen by browsing
    // a server can carry a command.
    void ShellValues(const QString& line)
    {
        QList<QPair<QString, QString>> parameters;
        for (int i = 0; i < FScript.ParameterCount(); ++i)
            parameters.append({FScript.GetParameterName(i), FScript.GetParameterValue(i)});
        for (int i = 0; i < FScript.BuiltInParameterCount(); ++i)
            parameters.append({FScript.BuiltInParameterName(i), FScript.BuiltInParameterValue(i)});
        QList<bool> used(parameters.size(), false);
        // A worklist of texts to scan, seeded with the raw LCMD line; each value reached is pushed
        // and scanned in turn, so values naming other values are followed to any depth.
        QStringList texts{line};
        while (!texts.isEmpty()) {
            const QString text = texts.takeLast();
            for (qsizetype i = 0; i < parameters.size(); ++i) {
                const QString placeholder = QStringLiteral("%%") + parameters[i].first + QStringLiteral("%%");
                // Placeholders match in any letter case; marking a parameter used before pushing
                // its value scans each value at most once, so a self-naming value or a cycle still
                // ends the loop.
                if (!used[i] && text.contains(placeholder, Qt::CaseInsensitive)) {
                    used[i] = true;
                    texts << parameters[i].second;
                }
            }
        }
        for (qsizetype i = 0; i < parameters.size(); ++i) {
            const QString characters = used[i] ? ShellCharactersIn(parameters[i].second) : QString();
            if (!characters.isEmpty())
                Warn(QStringLiteral("the value of parameter %1 holds shell characters (%2) and runs through the shell")
                         .arg(parameters[i].first, characters));
        }
    }

    void ChangeFolder(const QString& folder)
    {
        const QString target = Local(folder);
        // A missing folder leaves FFolder unchanged, so later names keep resolving against the
        // last folder that existed.
        if (QFileInfo(target).isDir())
            FFolder = target;
        else
            Warn(QStringLiteral("the local folder %1 does not exist").arg(target));
    }

    // Relative names resolve against FFolder and are normalized, e.g. folder /w/a with "../b/c"
    // gives /w/b/c; absolute names keep their own path.
    QString Local(const QString& name) const { return QDir::cleanPath(QDir(FFolder).absoluteFilePath(name)); }

    const TFTPset& FScript;
    QString FFolder;
    TScriptCheck FResult;
};

} // namespace

TScriptCheck CheckScript(const TFTPset& script, const QString& host, const QString& startFolder)
{
    TChecker checker(script, startFolder);
    checker.Host(host);
    for (int i = 0; i < script.CommandCount(); ++i)
        checker.Command(i);
    return checker.Result();
}
