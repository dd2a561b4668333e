// TRunDriver: PUT and GET lines that name several files.

#include "run/RunDriver.h"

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

bool TRunDriver::GetMatching(const QString& pattern, const QString& localFolder)
{
    const TWildcardPath path = TWildcardPath::Split(pattern);
    BeginProgress(false);
    const QStringList names = MatchingNames(FFtp->FileNames(path.Folder), path.Pattern);
    FFrontEnd.HideProgress();
    // A failed listing has been told, and ignored when the run is still here.
    if (!FFtp->FailureReason().isEmpty() || FStopRequested)
        return !FStopRequested;
    if (names.isEmpty())
        return FailNoMatch(QStringLiteral("no remote file matches ") + pattern);
    QList<std::pair<QString, QString>> files;
    for (const QString& name : names)
        files.append({InFolder(path.Folder, name), InFolder(localFolder, name)});
    return TransferEach(false, files);
}

// Each file as if it had a line of its own; the script's line comes back
// for whatever follows.
bool TRunDriver::TransferEach(bool upload, const QList<std::pair<QString, QString>>& files)
{
    const QString line = FCurrentCommand;
    const QString keyword = upload ? QStringLiteral("PUT ") : QStringLiteral("GET ");
    for (const auto& [first, second] : files) {
        if (StopAtCheckpoint())
            break;
        FCurrentCommand = keyword + Quoted(first) + QLatin1Char(' ') + Quoted(second);
        FFailureReported = false;
        ShowStatus(FormatTemplate(QStringLiteral("Doing %0:s"), {FCurrentCommand}), true);
        if (!TransferFile(upload, first, second))
            break;
    }
    FCurrentCommand = line;
    return !FStopRequested;
}

bool TRunDriver::FailNoMatch(const QString& reason)
{
    const QString word = GetTransactionType(CtCopy);
    return GoOnAfter(FormatTemplate(QStringLiteral("%0s failed for %1s."), {word, FCurrentCommand}),
                     FormatTemplate(QStringLiteral("%0s failed for %1s. Press OK to ignore error"), {word, FCurrentCommand}),
                     reason);
}
