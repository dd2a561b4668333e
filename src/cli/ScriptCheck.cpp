#include "cli/ScriptCheck.h"

#include "run/Wildcards.h"
#include "script/FTPclass.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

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
    case ckServer:
        break;
    }
    return QStringLiteral("server command");
}

// Placeholders left after the expansion name no parameter.
QStringList UnknownPlaceholders(const QString& expanded)
{
    static const QRegularExpression placeholder(QStringLiteral("%%([^%\\s]+)%%"));
    QStringList found;
    for (auto it = placeholder.globalMatch(expanded); it.hasNext();)
        found << it.next().captured(0);
    found.removeDuplicates();
    return found;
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
        const QString expanded = FScript.GetExpandedCommand(index, &complete);
        const TCommandKind kind = FScript.GetCommandKind(expanded);
        FResult.Lines << QStringLiteral("%1 [%2] %3").arg(index + 1).arg(KindName(kind), expanded);
        if (!complete)
            Warn(QStringLiteral("the parameters cannot be expanded: a value names itself"));
        else
            for (const QString& unknown : UnknownPlaceholders(expanded))
                Warn(QStringLiteral("%1 names no parameter; it stays as written").arg(unknown));
        if (kind == ckPut || kind == ckGet)
            Transfer(kind, expanded);
        else if (kind == ckLcd)
            ChangeFolder(FScript.GetCommandArgument(expanded));
    }

    TScriptCheck Result()
    {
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
        if (kind != ckPut)
            return;
        if (NamesSeveralFiles(first)) {
            const TWildcardPath path = TWildcardPath::Split(Local(first));
            if (MatchingLocalFiles(path.Folder, path.Pattern).isEmpty())
                Warn(QStringLiteral("no local file matches %1").arg(Local(first)));
        } else if (!QFileInfo(Local(WithoutWildcardQuotes(first))).isFile()) {
            Warn(QStringLiteral("the local file %1 does not exist").arg(Local(WithoutWildcardQuotes(first))));
        }
    }

    void ChangeFolder(const QString& folder)
    {
        const QString target = Local(folder);
        if (QFileInfo(target).isDir())
            FFolder = target;
        else
            Warn(QStringLiteral("the local folder %1 does not exist").arg(target));
    }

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
