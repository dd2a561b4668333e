/*
 * Parses netrc text into a flat list of entries and picks one for a machine and login. A tokenizer
 * walks the text with one cursor, skipping blanks, comments and macro bodies. ParseNetrc attaches
 * each login or password to the entry opened last. FindNetrcEntry searches the named machines
 * before any default entry, and ReadNetrcEntry adds the file access and the permission check.
 */
#include "cli/Netrc.h"

#include "cli/CliOptions.h"
#include "cli/PasswordSource.h"

#include <QDir>
#include <QFile>

namespace {

class TNetrcTokens {
public:
    explicit TNetrcTokens(const QString& text) : FText(text) {}

    bool AtEnd()
    {
        SkipBlanks();
        return FAt >= FText.size();
    }

    // A token runs to the next blank, so "password ab#cd" keeps its "#"; a leading double quote
    // switches to Quoted, whose value may hold blanks.
    QString Next()
    {
        SkipBlanks();
        if (FAt < FText.size() && FText[FAt] == QLatin1Char('"'))
            return Quoted();
        const qsizetype start = FAt;
        while (FAt < FText.size() && !FText[FAt].isSpace())
            ++FAt;
        return FText.mid(start, FAt - start);
    }

    // "#" where a keyword is due starts a comment; inside a value it is
    // part of it ("password ab#cd").
    bool AtComment()
    {
        SkipBlanks();
        return FAt < FText.size() && FText[FAt] == QLatin1Char('#');
    }

    void SkipLine()
    {
        const qsizetype end = FText.indexOf(QLatin1Char('\n'), FAt);
        FAt = end < 0 ? FText.size() : end + 1;
    }

    // A macro runs from the line after "macdef NAME" to the first empty line
    // (CR LF ends count as LF).
    void SkipMacro()
    {
        // The rest of the "macdef NAME" line goes first; a line is empty only when nothing
        // precedes its LF: "macdef init\ncd /\n\nmachine a" skips "cd /" and the blank line and
        // resumes at "machine", while a line of spaces does not end the macro.
        SkipLine();
        while (FAt < FText.size()) {
            const bool empty = FText[FAt] == QLatin1Char('\n')
                || (FText[FAt] == QLatin1Char('\r') && FAt + 1 < FText.size() && FText[FAt + 1] == QLatin1Char('\n'));
            SkipLine();
            if (empty)
                return;
        }
    }

private:
    void SkipBlanks()
    {
        while (FAt < FText.size() && FText[FAt].isSpace())
            ++FAt;
    }

    QString Quoted()
    {
        QString value;
        // A backslash takes the next character as it is; without a closing quote the value runs to
        // the end of the text.
        for (++FAt; FAt < FText.size() && FText[FAt] != QLatin1Char('"'); ++FAt) {
            if (FText[FAt] == QLatin1Char('\\') && FAt + 1 < FText.size())
                ++FAt;
            value += FText[FAt];
        }
        ++FAt;
        return value;
    }

    QString FText;
    qsizetype FAt = 0;
};

struct TParsedEntry {
    bool IsDefault = false;
    QString Machine;
    TNetrcEntry Entry;
};

QList<TParsedEntry> ParseNetrc(const QString& text)
{
    QList<TParsedEntry> entries;
    TNetrcTokens tokens(text);
    while (!tokens.AtEnd()) {
        if (tokens.AtComment()) {
            tokens.SkipLine();
            continue;
        }
        const QString token = tokens.Next();
        if (token == QLatin1String("machine")) {
            entries.append({false, tokens.Next(), {}});
        } else if (token == QLatin1String("default")) {
            entries.append({true, {}, {}});
        } else if (token == QLatin1String("macdef")) {
            tokens.Next();
            tokens.SkipMacro();
        } else if (token == QLatin1String("login") || token == QLatin1String("password")
                   || token == QLatin1String("account")) {
            // The value is consumed even when unused, so it is never read as a keyword; values
            // before the first entry are dropped, and an account value is not kept.
            const QString value = tokens.Next();
            if (entries.isEmpty())
                continue;
            if (token == QLatin1String("login"))
                entries.last().Entry.Login = value;
            else if (token == QLatin1String("password"))
                entries.last().Entry.Password = value;
        }
    }
    return entries;
}

bool Fits(const TNetrcEntry& entry, const QString& login)
{
    // An empty login on either side matches: with login "bob", an entry naming no login fits, one
    // naming "amy" does not.
    return login.isEmpty() || entry.Login.isEmpty() || entry.Login == login;
}

} // namespace

std::optional<TNetrcEntry> FindNetrcEntry(const QString& text, const QString& machine, const QString& login)
{
    const QList<TParsedEntry> entries = ParseNetrc(text);
    // Named machines win over a default entry, whatever their order in the file.
    for (const TParsedEntry& e : entries)
        if (!e.IsDefault && e.Machine.compare(machine, Qt::CaseInsensitive) == 0 && Fits(e.Entry, login))
            return e.Entry;
    for (const TParsedEntry& e : entries)
        if (e.IsDefault && Fits(e.Entry, login))
            return e.Entry;
    return std::nullopt;
}

std::optional<TNetrcEntry> ReadNetrcEntry(const QString& fileName, const QString& machine, const QString& login)
{
    QFile file(fileName);
    if (!file.exists())
        return std::nullopt;
    if (!file.open(QIODevice::ReadOnly))
        throw EUsageError(QStringLiteral("Cannot read %1: %2").arg(fileName, file.errorString()));
    std::optional<TNetrcEntry> entry = FindNetrcEntry(QString::fromUtf8(file.readAll()), machine, login);
    // Runs only once an entry matched, so a shared file with nothing for this host is not refused.
    if (entry)
        RefuseSharedSecretFile(fileName, file.handle());
    return entry;
}

QString DefaultNetrcFile()
{
    return QDir::homePath() + QStringLiteral("/.netrc");
}
