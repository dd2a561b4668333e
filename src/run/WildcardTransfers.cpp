// TRunDriver: PUT and GET lines that name several files.

#include "run/RunDriver.h"

#include "ftp/ListingNames.h"
#include "platform/MessageTemplate.h"
#include "run/Wildcards.h"

namespace {

// A name as a PUT or GET line would hold it.
QString Quoted(const QString& name)
{
    return name.contains(QLatin1Char(' ')) ? QLatin1Char('"') + name + QLatin1Char('"') : name;
}

} // namespace

bool TRunDriver::PutMatching(const QString& pattern, const QString& remoteFolder)
{
    const TWildcardPath path = TWildcardPath::Split(pattern);
    const QStringList names = MatchingLocalFiles(path.Folder, path.Pattern);
    if (names.isEmpty())
        return FailNoMatch(QStringLiteral("no local file matches ") + pattern);
    QList<std::pair<QString, QString>> files;
    for (const QString& name : names)
        files.append({InFolder(path.Folder, name), InFolder(remoteFolder, name)});
    return TransferEach(true, files);
}

// The listing decides: a name with a set that is listed as it is written is
// one file, the local name its target; otherwise the local name is the
// folder of the pattern's matches.
bool TRunDriver::GetMatching(const QString& pattern, const QString& localName)
{
    const TWildcardPath path = TWildcardPath::Split(pattern);
    BeginProgress(false);
    QStringList listed;
    const TSessionOutcome outcome = FSession->FileNames(path.Folder, listed);
    FFrontEnd.HideProgress();
    if (FStopRequested)
        return false;
    // A failed listing is this line's failure: when it is ignored, the
    // line is done.
    if (!outcome.Done())
        return GoOnAfterStep(outcome);
    const QStringList plain = PlainListedNames(listed);
    if (HasWildcardSet(path.Pattern) && plain.contains(WithoutWildcardQuotes(path.Pattern)))
        return TransferFile(false, WithoutWildcardQuotes(pattern), localName);
    const QStringList names = MatchingNames(plain, path.Pattern);
    if (names.isEmpty())
        return FailNoMatch(QStringLiteral("no remote file matches ") + pattern);
    QList<std::pair<QString, QString>> files;
    for (const QString& name : names)
        files.append({InFolder(path.Folder, name), InFolder(localName, name)});
    return TransferEach(false, files);
}

// A listed name chooses where a file is written: only a plain file name is
// taken, and whatever else the server listed is told and skipped.
// A server that lists nothing else is told about in a few lines, not in a
// line per entry.
QStringList TRunDriver::PlainListedNames(const QStringList& listed)
{
    constexpr int ToldSkips = 20;
    QStringList plain;
    plain.reserve(listed.size());
    qsizetype skipped = 0;
    for (const QString& name : listed) {
        if (IsPlainFileName(name))
            plain += name;
        else if (++skipped <= ToldSkips)
            LogFailure(QStringLiteral("Skipped a listed name that is not a plain file name: ") + name);
    }
    if (skipped > ToldSkips)
        LogFailure(QStringLiteral("Skipped %1 more listed names that are not plain file names").arg(skipped - ToldSkips));
    return plain;
}

// Each file as if it had a line of its own; the script's line comes back
// for whatever follows.
bool TRunDriver::TransferEach(bool upload, const QList<std::pair<QString, QString>>& files,
                              const std::function<void(qsizetype, bool)>& afterEach,
                              const QList<TRemoteEntry>& listed)
{
    const QString line = FCurrentCommand;
    for (qsizetype i = 0; i < files.size(); ++i) {
        const auto& [first, second] = files[i];
        if (StopAtCheckpoint())
            break;
        FCurrentCommand = TransferLine(upload, first, second);
        FFailureReported = false;
        ShowStatus(FormatTemplate(QStringLiteral("Doing %0:s"), {ShownCommand()}), true);
        const int transfersBefore = FTransfersDone;
        if (!TransferFile(upload, first, second, i < listed.size() ? listed[i] : TRemoteEntry()))
            break;
        if (afterEach)
            afterEach(i, FTransfersDone > transfersBefore);
    }
    FCurrentCommand = line;
    return !FStopRequested;
}

QString TRunDriver::TransferLine(bool upload, const QString& first, const QString& second)
{
    return (upload ? QStringLiteral("PUT ") : QStringLiteral("GET ")) + Quoted(first) + QLatin1Char(' ') + Quoted(second);
}

bool TRunDriver::FailNoMatch(const QString& reason)
{
    const QString word = GetTransactionType(CtCopy);
    return GoOnAfter(FormatTemplate(QStringLiteral("%0s failed for %1s."), {word, ShownCommand()}),
                     FormatTemplate(QStringLiteral("%0s failed for %1s. Press OK to ignore error"), {word, ShownCommand()}),
                     reason);
}
