/*
 * Reads a mirror command's argument text into TMirrorOptions and tests relative paths against its
 * globs. SplitMirrorWords cuts the text at unquoted blanks. Parse walks the words as flags, valued
 * options and exactly two names. Takes applies the exclude and include globs through GlobMatches.
 */
#include "run/MirrorOptions.h"

#include "platform/Exception.h"
#include "run/Wildcards.h"

namespace {

int ParallelOf(const QString& word)
{
    bool ok = false;
    const int count = word.toInt(&ok);
    // A failed conversion such as "two" and a number outside 1 to MaxParallel are both refused,
    // and the message names the word.
    if (!ok || count < 1 || count > TMirrorOptions::MaxParallel)
        throw Exception(QStringLiteral("--parallel takes a number from 1 to %1, not \"%2\"")
                            .arg(TMirrorOptions::MaxParallel)
                            .arg(word));
    return count;
}

// A glob with "/" matches the path part by part; one without, the last part.
bool GlobMatches(const QString& glob, const QString& path)
{
    // A glob without "/" sees only the last part: "*.txt" matches "a/b/c.txt".
    if (!glob.contains(QLatin1Char('/')))
        return MatchesWildcard(glob, path.section(QLatin1Char('/'), -1));
    const QStringList globParts = glob.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const QStringList pathParts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (globParts.size() != pathParts.size())
        return false;
    for (qsizetype i = 0; i < globParts.size(); ++i) {
        if (!MatchesWildcard(globParts[i], pathParts[i]))
            return false;
    }
    return true;
}

bool AnyMatches(const QStringList& globs, const QString& path)
{
    return std::any_of(globs.cbegin(), globs.cend(), [&](const QString& glob) { return GlobMatches(glob, path); });
}

} // namespace

QStringList SplitMirrorWords(const QString& text)
{
    QStringList words;
    QString word;
    bool quoted = false;
    bool inWord = false;
    for (const QChar c : text) {
        // A quote toggles quoting and is itself dropped, so a quoted pair around "a b" makes one
        // word, and two quotes alone give an empty word because inWord is set.
        if (c == QLatin1Char('"')) {
            quoted = !quoted;
            inWord = true;
        } else if (!quoted && (c == QLatin1Char(' ') || c == QLatin1Char('\t'))) {
            if (inWord)
                words << word;
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (quoted)
        throw Exception(QStringLiteral("a double quote is not closed"));
    if (inWord)
        words << word;
    return words;
}

TMirrorOptions TMirrorOptions::Parse(const QString& arguments)
{
    TMirrorOptions options;
    const QStringList words = SplitMirrorWords(arguments);
    QStringList names;
    bool optionsEnded = false;
    for (qsizetype i = 0; i < words.size(); ++i) {
        const QString& word = words[i];
        // A word after "--", one not starting with "-", or a lone "-" is a name, so "--" lets a
        // name such as "-x" through.
        if (optionsEnded || !word.startsWith(QLatin1Char('-')) || word == QLatin1String("-")) {
            names << word;
            continue;
        }
        // value consumes the next word even when it starts with "-": "--exclude -R" excludes "-R".
        const auto value = [&]() -> QString {
            if (i + 1 >= words.size())
                throw Exception(word + QStringLiteral(" needs a value"));
            return words[++i];
        };
        if (word == QLatin1String("--"))
            optionsEnded = true;
        else if (word == QLatin1String("-R"))
            options.Upload = true;
        else if (word == QLatin1String("--delete"))
            options.Delete = true;
        else if (word == QLatin1String("--newer-only"))
            options.NewerOnly = true;
        else if (word == QLatin1String("--dry-run"))
            options.DryRun = true;
        else if (word == QLatin1String("--follow-links"))
            options.FollowLinks = true;
        else if (word == QLatin1String("--exclude"))
            options.Excludes << value();
        else if (word == QLatin1String("--include"))
            options.Includes << value();
        else if (word == QLatin1String("--parallel"))
            options.Parallel = ParallelOf(value());
        else
            throw Exception(QStringLiteral("unknown option \"%1\"").arg(word));
    }
    // Names gather in order, so options may sit before, between or after them; "a b c" fails with
    // 3 names.
    if (names.size() != 2)
        throw Exception(QStringLiteral("a source and a target are needed, not %1 names").arg(names.size()));
    options.Source = names[0];
    options.Target = names[1];
    if (options.Source.isEmpty() || options.Target.isEmpty())
        throw Exception(QStringLiteral("the source and the target must not be empty"));
    return options;
}

bool TMirrorOptions::Takes(const QString& relativePath, bool folder) const
{
    if (AnyMatches(Excludes, relativePath))
        return false;
    // Excludes are checked first and reject folders too. A folder that is not excluded is taken
    // whatever the includes say, and with no includes every path that is not excluded is taken.
    return folder || Includes.isEmpty() || AnyMatches(Includes, relativePath);
}
