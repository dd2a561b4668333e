/*
 * Reads an OpenSSH client configuration line by line for one host: SplitLine breaks each line into
 * a lower-cased keyword and its arguments, Host lines switch whether the lines after them apply,
 * and the first HostName, Port and User are kept along with every IdentityFile value. The %-tokens
 * are expanded only after the whole file is read, so HostName is settled before IdentityFile's %h
 * uses it.
 */
#include "sftp/SshConfig.h"

#include "sftp/HostPatterns.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <pwd.h>
#include <unistd.h>

namespace {
// "Keyword value", "Keyword=value" or "Keyword = value"; a value may be quoted.
bool SplitLine(const QString& text, QString* keyword, QStringList* arguments)
{
    // The keyword is letters only and must be followed by '=', whitespace or the line's end, so
    // "Port=22" gives keyword "port" and rest "22".
    static const QRegularExpression head(QStringLiteral("^\\s*([A-Za-z]+)\\s*(?:=\\s*|\\s+|$)"));
    const QRegularExpressionMatch match = head.match(text);
    if (!match.hasMatch())
        return false;
    *keyword = match.captured(1).toLower();
    arguments->clear();
    const QString rest = text.mid(match.capturedEnd());
    // Each argument is either a quoted run, taken without its quotes and possibly empty, or a run
    // of non-spaces, so IdentityFile "~/my key" gives one argument.
    static const QRegularExpression word(QStringLiteral("\"([^\"]*)\"|(\\S+)"));
    for (auto it = word.globalMatch(rest); it.hasNext();) {
        const QRegularExpressionMatch part = it.next();
        *arguments << (part.capturedStart(1) >= 0 ? part.captured(1) : part.captured(2));
    }
    return true;
}

QString LocalUser()
{
    // getpwuid gives null when the account has no entry, and %u then expands to nothing.
    const passwd* account = getpwuid(getuid());
    return account ? QString::fromLocal8Bit(account->pw_name) : QString();
}

QString Expand(const QString& text, const QString& host, const QString& remoteUser, bool path)
{
    QString result = text;
    // Only "~" alone or followed by "/" is the home folder; "~name" stays as written.
    if (path && (result == "~" || result.startsWith("~/")))
        result = QDir::homePath() + result.mid(1);
    QString out;
    for (int i = 0; i < result.size(); ++i) {
        // A '%' that is the last character is copied as it is.
        if (result[i] != '%' || i + 1 == result.size()) {
            out += result[i];
            continue;
        }
        const QChar token = result[++i];
        if (token == '%')
            out += '%';
        else if (token == 'h')
            out += host;
        else if (path && token == 'd')
            out += QDir::homePath();
        else if (path && token == 'r')
            out += remoteUser;
        else if (path && token == 'u')
            out += LocalUser();
        else
            out += QStringLiteral("%") + token;  // left as it stands
    }
    return out;
}
}  // namespace

TSshHostConfig ReadSshConfig(const QString& file, const QString& host, const QString& remoteUser)
{
    TSshHostConfig config;
    QFile text(file);
    if (!text.open(QIODevice::ReadOnly))
        return config;
    // Starts true, so that lines before the first Host line apply.
    bool applies = true;
    QStringList identities;
    while (!text.atEnd()) {
        const QString line = QString::fromUtf8(text.readLine()).trimmed();
        QString keyword;
        QStringList arguments;
        if (line.isEmpty() || line.startsWith('#') || !SplitLine(line, &keyword, &arguments))
            continue;
        if (keyword == "host") {
            applies = MatchesHostPatternList(host, arguments);
            continue;
        }
        if (keyword == "match") {
            // Applies stays off until the next Host line.
            applies = false;
            continue;
        }
        // A keyword without arguments is skipped, so the arguments.first() calls below always have
        // a value.
        if (!applies || arguments.isEmpty())
            continue;
        if (keyword == "hostname" && config.HostName.isEmpty())
            config.HostName = arguments.first();
        else if (keyword == "port" && !config.Port) {
            bool number = false;
            const int port = arguments.first().toInt(&number);
            // A value that is not a number, or is outside 1 to 65535, leaves Port unset, so a
            // later Port line can still set it.
            if (number && port > 0 && port < 65536)
                config.Port = port;
        } else if (keyword == "user" && config.User.isEmpty())
            config.User = arguments.first();
        else if (keyword == "identityfile")
            identities << arguments.first();
    }
    // %h is the name the connection goes to, %r the user it logs in as.
    config.HostName = Expand(config.HostName, host, {}, false);
    const QString target = config.HostName.isEmpty() ? host : config.HostName;
    // %r is the configured User, else the caller's remoteUser.
    const QString user = config.User.isEmpty() ? remoteUser : config.User;
    for (const QString& identity : identities)
        config.IdentityFiles << Expand(identity, target, user, true);
    return config;
}
