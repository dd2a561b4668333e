// TRunDriver: MIRROR lines. The two trees are listed first, the plan made
// from them, then folders are made, files sent one by one as PUT and GET
// lines of their own, and what the target has too much of removed.

#include "run/RunDriver.h"

#include "ftp/ListingNames.h"
#include "platform/Exception.h"
#include "platform/MessageTemplate.h"
#include "run/MirrorTree.h"
#include "run/MirrorWorkers.h"
#include "run/TransferFigures.h"
#include "run/Wildcards.h"
#include "script/FTPclass.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QSet>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

// A path inside a tree's top; the top itself for an empty path.
QString Under(const QString& top, const QString& path)
{
    if (path.isEmpty())
        return top;
    return top.endsWith(QLatin1Char('/')) ? top + path : top + QLatin1Char('/') + path;
}

// A local file takes the time its source has, so that the next MIRROR sees
// it unchanged; a download that kept the server's exact time already (MDTM)
// keeps it where a listing tells the time only to the minute or the day. A
// time the file system refuses changes nothing.
void KeepTime(const QString& local, const TTreeEntry& source)
{
    const QDateTime& modified = source.Modified;
    if (!modified.isValid())
        return;
    struct stat info {};
    if (::stat(QFile::encodeName(local).constData(), &info) == 0) {
        const qint64 ahead = info.st_mtim.tv_sec - modified.toSecsSinceEpoch();
        if (ahead >= 0 && ahead <= source.PrecisionSeconds)
            return;
    }
    const timespec times[2] = {{0, UTIME_OMIT}, {time_t(modified.toSecsSinceEpoch()), 0}};
    ::utimensat(AT_FDCWD, QFile::encodeName(local).constData(), times, 0);
}

// The time a file sent keeps: set locally after a download, on the server
// after an upload where the server can.
void KeepMirroredTime(bool upload, const QString& target, const TTreeEntry& file, TRemoteSession& session)
{
    if (!upload) {
        KeepTime(target, file);
        return;
    }
    bool supported = false;
    session.SetModified(target, file.Modified, supported);
}

// A download's source as its listing told it, so that the download need not
// ask for its size and time again; an upload's tells nothing.
TRemoteEntry AsListed(bool upload, const TTreeEntry& file)
{
    if (upload)
        return {};
    return {file.Path, file.Kind, file.Size, file.Modified, file.PrecisionSeconds, {}};
}

// How often the run looks at its connections' files, and how often its own
// idle connection says something, so that the server does not end it
// before the deletions that follow.
constexpr int kWorkerPollMs = 50;
constexpr qint64 kKeepAliveMs = 60000;

} // namespace

bool TRunDriver::Mirror(const TFTPset& script)
{
    TMirrorOptions options;
    try {
        options = TMirrorOptions::Parse(script.GetCommandArgument(FCurrentCommand));
    } catch (const Exception& e) {
        return FailMirror(e.Message());
    }
    FMirror.emplace();
    FMirror->Line = FCurrentCommand;
    FMirror->Upload = options.Upload;
    FMirror->Source = options.Source;
    struct TEnd {
        std::optional<TMirrorTally>& mirror;
        ~TEnd() { mirror.reset(); }
    } end{FMirror};

    QList<TTreeEntry> source, target;
    bool targetThere = true;
    const std::optional<bool> listed = ListMirrorTrees(options, source, target, targetThere);
    if (listed)
        return *listed;
    const TMirrorPlan plan = PlanMirror(source, target, options);
    for (const QString& path : plan.Skipped)
        LogMessage(QStringLiteral("Skipped %1: a symbolic link or special file").arg(path));
    for (const QString& path : plan.Conflicts)
        LogFailure(QStringLiteral("Skipped %1: a file on one side, a folder on the other").arg(path));
    FMirror->Unchanged = plan.Unchanged;
    FMirror->FileCount = int(plan.FilesToSend.size());
    FMirror->BytesTotal = plan.BytesToSend;
    if (options.DryRun) {
        TellMirrorPlan(options, plan, targetThere);
        return true;
    }
    if (!MakeMirrorTop(options, targetThere, target.isEmpty()))
        return false;
    for (const QString& folder : plan.FoldersToMake) {
        if (StopAtCheckpoint() || !MakeMirrorFolder(options, folder))
            return false;
    }
    if (!SendMirrorFiles(options, plan.FilesToSend))
        return false;
    for (const QString& path : plan.FilesToDelete) {
        if (StopAtCheckpoint() || !DeleteMirrorEntry(options, path, false))
            return false;
    }
    for (const QString& path : plan.FoldersToDelete) {
        if (StopAtCheckpoint() || !DeleteMirrorEntry(options, path, true))
            return false;
    }
    LogMirrorSummary();
    return true;
}

// Both trees, the target's empty when its top is not there yet; nothing
// when they were listed, else what the line's failure decided.
std::optional<bool> TRunDriver::ListMirrorTrees(const TMirrorOptions& options, QList<TTreeEntry>& source,
                                                 QList<TTreeEntry>& target, bool& targetThere)
{
    const QString local = options.Upload ? options.Source : options.Target;
    const QString remote = options.Upload ? options.Target : options.Source;
    ShowStatus(FormatTemplate(QStringLiteral("Listing %0:s"), {remote}), false);
    QString localError;
    TSessionOutcome remoteFailure;
    const TFolderLister localLister = LocalLister(local, options.FollowLinks, localError);
    std::optional<TFollowedFolders> followed;
    if (options.FollowLinks) {
        TRemoteEntry top;
        FSession->ResolveLink(remote, top);
        followed.emplace(top.Target);
    }
    const TFolderLister remoteLister = [&](const QString& folder, QList<TTreeEntry>& entries) {
        if (ListRemoteFolder(remote, folder, followed ? &*followed : nullptr, entries, remoteFailure))
            return true;
        // A remote target that cannot be listed is taken as missing: making
        // it is the step that tells why when it is there after all.
        if (options.Upload && folder.isEmpty() && !FStopRequested) {
            targetThere = false;
            return true;
        }
        return false;
    };
    QList<TTreeEntry>& localTree = options.Upload ? source : target;
    QList<TTreeEntry>& remoteTree = options.Upload ? target : source;
    QString beyondBound;
    if (!options.Upload && !QFileInfo(local).isDir())
        targetThere = QFileInfo::exists(local);   // a file there fails on its making
    else if (!WalkTree(localLister, options, localTree, beyondBound))
        return FailMirror(beyondBound.isEmpty() ? localError : beyondBound);
    if (!WalkTree(remoteLister, options, remoteTree, beyondBound)) {
        if (FStopRequested)
            return false;
        return beyondBound.isEmpty() ? GoOnAfterStep(remoteFailure) : FailMirror(beyondBound);
    }
    return std::nullopt;
}

// With --follow-links a link counts as what it leads to; one that leads
// nowhere stays a link, told and skipped as the others are without it.
bool TRunDriver::ListRemoteFolder(const QString& top, const QString& within, TFollowedFolders* followed,
                                  QList<TTreeEntry>& entries, TSessionOutcome& failure)
{
    const QString folder = Under(top, within);
    QList<TRemoteEntry> listed;
    QStringList unreadable;
    failure = FSession->ListEntries(folder, listed, unreadable);
    if (!failure.Done() || FStopRequested)
        return false;
    for (const QString& line : unreadable)
        LogFailure(QStringLiteral("Skipped a listing line that could not be read: ") + line);
    QStringList names;
    for (const TRemoteEntry& entry : listed)
        names << entry.Name;
    const QStringList plainNames = PlainListedNames(names);
    const QSet<QString> plain(plainNames.cbegin(), plainNames.cend());
    for (TRemoteEntry& entry : listed) {
        if (!plain.contains(entry.Name))
            continue;
        if (followed && entry.Kind == TEntryKind::Link) {
            TRemoteEntry target = entry;
            const QString path = within.isEmpty() ? entry.Name : within + QLatin1Char('/') + entry.Name;
            if (FSession->ResolveLink(Under(folder, entry.Name), target).Done()) {
                if (target.Kind != TEntryKind::Folder || followed->MayFollow(within, path, target.Target))
                    entry = target;
                else
                    LogFailure(QStringLiteral("Not following %1: it leads back into the folders above it, or through too many links")
                                   .arg(Under(folder, entry.Name)));
            }
            if (FStopRequested)
                return false;
        }
        entries << TTreeEntry{entry.Name, entry.Kind, entry.Size, entry.Modified, entry.ModifiedPrecisionSeconds};
    }
    return true;
}

bool TRunDriver::MakeMirrorFolder(const TMirrorOptions& options, const QString& path)
{
    const QString folder = Under(options.Target, path);
    if (options.Upload) {
        return MirrorServerStep(QStringLiteral("MKD ") + folder);
    }
    if (QDir().mkdir(folder)) {
        LogMessage(QStringLiteral("Made the local folder ") + folder);
        return true;
    }
    return FailMirror(QStringLiteral("cannot make the local folder %1").arg(folder));
}

// Some servers list a folder that is not there as an empty one: an empty
// remote target is made too, and its failure told only when the listing
// failed as well.
bool TRunDriver::MakeMirrorTop(const TMirrorOptions& options, bool targetThere, bool targetEmpty)
{
    if (targetThere && !(options.Upload && targetEmpty))
        return true;
    if (!options.Upload || !targetThere)
        return MakeMirrorFolder(options, QString());
    FCurrentCommand = QStringLiteral("MKD ") + options.Target;
    const TSessionOutcome outcome = FSession->Command(TServerCommand::Of(FCurrentCommand));
    FCurrentCommand = FMirror->Line;
    if (!outcome.Done() && !outcome.Reported)
        EndRunOn(outcome);
    return !FStopRequested;
}

bool TRunDriver::SendMirrorFiles(const TMirrorOptions& options, const QList<TTreeEntry>& files)
{
    if (options.Parallel > 1 && files.size() > 1 && FScript)
        return SendMirrorFilesInParallel(options, files);
    return SendMirrorFilesOneByOne(options, files);
}

bool TRunDriver::SendMirrorFilesOneByOne(const TMirrorOptions& options, const QList<TTreeEntry>& files)
{
    QList<std::pair<QString, QString>> pairs;
    QList<TRemoteEntry> listed;
    for (const TTreeEntry& file : files) {
        pairs.append({Under(options.Source, file.Path), Under(options.Target, file.Path)});
        listed.append(AsListed(options.Upload, file));
    }
    const auto afterEach = [&](qsizetype index, bool sent) {
        TakeMirrorFile(files[index], sent);
        if (sent)
            KeepMirroredTime(options.Upload, pairs[index].second, files[index], *FSession);
    };
    return TransferEach(options.Upload, pairs, afterEach, listed);
}

void TRunDriver::TakeMirrorFile(const TTreeEntry& file, bool sent)
{
    FMirror->BytesDone += std::max<qint64>(file.Size, 0);
    ++FMirror->FileNumber;
    if (!sent) {
        ++FMirror->Failed;
        return;
    }
    ++FMirror->Sent;
    FMirror->BytesSent += std::max<qint64>(file.Size, 0);
}

// --parallel N: N further connections take the files from one queue while
// this one waits, logs each file's lines as a file is done, shows the whole
// line's progress and answers the connections' questions. Where no further
// connection can log in, this one sends what is left itself.
bool TRunDriver::SendMirrorFilesInParallel(const TMirrorOptions& options, const QList<TTreeEntry>& files)
{
    TQueueJob job;
    if (!FSession->CurrentFolder(job.Folder).Done())
        return !FStopRequested && SendMirrorFilesOneByOne(options, files);
    QList<TQueuedTransfer> items;
    for (qsizetype i = 0; i < files.size(); ++i)
        items.append({i, Under(options.Source, files[i].Path), Under(options.Target, files[i].Path),
                      AsListed(options.Upload, files[i])});
    TTransferQueue queue(items);
    job.Host = FHostField;
    job.User = FUser;
    job.Password = FPassword;
    job.Line = FMirror->Line;
    job.IgnoreError = FIgnoreCurrentError;
    job.Upload = options.Upload;
    job.TypeCommand = FTypeCommand;
    job.Queue = &queue;
    job.AfterEach = [files, options](qsizetype index, TRemoteSession& session) {
        KeepMirroredTime(options.Upload, Under(options.Target, files[index].Path), files[index], session);
    };
    TConnectionOverrides overrides = Overrides;
    overrides.TrustedFingerprints += FTrustedThisRun;
    TMirrorWorkers workers(*FScript, overrides, job, int(std::min<qsizetype>(options.Parallel, files.size())));
    workers.Start();

    QTimer tick;   // wakes the wait when nothing else does
    tick.start(kWorkerPollMs);
    QElapsedTimer keepAlive;
    keepAlive.start();
    qint64 shownInFlight = -1;
    bool refused = false;
    for (;;) {
        // Finished first: the files of a connection that has ended are in.
        const bool finished = workers.Finished();
        for (const TFileLines& done : workers.TakeFiles()) {
            LogQueuedLines(done.Lines);
            if (!done.Tally.Stopped)
                TakeMirrorFile(files[done.Tally.Index], done.Tally.Sent);
            FTransfersDone += done.Tally.Transfers;
            FBytesMoved += done.Tally.Bytes;
            FErrorsIgnored += done.Tally.ErrorsIgnored;
            shownInFlight = -1;
        }
        if (finished)
            break;
        if (const std::optional<QString> question = workers.PendingQuestion()) {
            const bool ignore = FMirror->IgnoreAll || (!refused && !FStopRequested && FFrontEnd.AskIgnoreError(*question));
            FMirror->IgnoreAll = ignore;
            refused = !ignore;
            workers.Answer(ignore);
            continue;
        }
        if (FStopRequested)
            workers.Stop();
        // Only a change is shown: a watchdog takes each as a sign of progress.
        if (const qint64 inFlight = workers.BytesInFlight(); inFlight != shownInFlight) {
            shownInFlight = inFlight;
            NoteProgress(inFlight, FMirror->BytesTotal, false);
        }
        if (keepAlive.hasExpired(kKeepAliveMs) && !FStopRequested) {
            keepAlive.restart();
            QString folder;
            FSession->CurrentFolder(folder);
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    FlushProgress();

    const QList<TWorkerEnd> ends = workers.Ends();
    const TWorkerEnd* failed = nullptr;
    bool anyReady = false;
    for (const TWorkerEnd& end : ends) {
        if (!end.Ready) {
            if (!FStopRequested)
                LogMessage(QStringLiteral("A further connection could not be made: %1").arg(end.LastFailure));
            continue;
        }
        anyReady = true;
        LogQueuedLines(end.Lines);
        if (!failed && end.Outcome == TRunOutcome::CommandFailed)
            failed = &end;
    }
    if (FStopRequested)
        return false;
    if (failed) {
        FLastFailure = failed->LastFailure;
        FFailureReported = true;
        FOutcome = TRunOutcome::CommandFailed;
        PrepareForShowAfterFailure();
        return false;
    }
    if (anyReady)
        return true;
    QList<TTreeEntry> left;
    for (const TQueuedTransfer& item : queue.Untaken())
        left.append(files[item.Index]);
    return SendMirrorFilesOneByOne(options, left);
}

void TRunDriver::LogQueuedLines(const QList<TLoggedLine>& lines)
{
    for (const TLoggedLine& line : lines) {
        switch (line.Kind) {
        case TLoggedLine::TKind::Log:
            FFrontEnd.AddRunLogLine(line.Text);
            break;
        case TLoggedLine::TKind::Failure:
            FFrontEnd.AddRunFailureLine(line.Text);
            break;
        case TLoggedLine::TKind::Detail:
        case TLoggedLine::TKind::Listing:
            FFrontEnd.AddRunDetailLine(line.Text, line.Kind == TLoggedLine::TKind::Listing);
            break;
        }
    }
}

bool TRunDriver::DeleteMirrorEntry(const TMirrorOptions& options, const QString& path, bool folder)
{
    const QString target = Under(options.Target, path);
    if (options.Upload) {
        const int failedBefore = FMirror->Failed;
        if (!MirrorServerStep((folder ? QStringLiteral("RMD ") : QStringLiteral("DELE ")) + target))
            return false;
        if (FMirror->Failed == failedBefore)
            ++FMirror->Deleted;
        return true;
    }
    const bool removed = folder ? QDir().rmdir(target) : QFile::remove(target);
    if (removed) {
        ++FMirror->Deleted;
        LogMessage((folder ? QStringLiteral("Removed the local folder ") : QStringLiteral("Deleted the local file ")) + target);
        return true;
    }
    return FailMirror(QStringLiteral("cannot remove %1").arg(target));
}

// A step of the line as a server command of its own: its lines name it.
bool TRunDriver::MirrorServerStep(const QString& command)
{
    FCurrentCommand = command;
    const TSessionOutcome outcome = FSession->Command(TServerCommand::Of(command));
    if (!outcome.Done())
        ++FMirror->Failed;
    const bool goOn = !FStopRequested && GoOnAfterStep(outcome);
    FCurrentCommand = FMirror->Line;
    return goOn;
}

// --dry-run: what would be done, in the order it would be done.
void TRunDriver::TellMirrorPlan(const TMirrorOptions& options, const TMirrorPlan& plan, bool targetThere)
{
    const QString where = options.Upload ? QStringLiteral("remote") : QStringLiteral("local");
    if (!targetThere)
        LogMessage(QStringLiteral("Would make the %1 folder %2").arg(where, options.Target));
    for (const QString& folder : plan.FoldersToMake)
        LogMessage(QStringLiteral("Would make the %1 folder %2").arg(where, Under(options.Target, folder)));
    const QString verb = options.Upload ? QStringLiteral("send") : QStringLiteral("receive");
    for (const TTreeEntry& file : plan.FilesToSend)
        LogMessage(QStringLiteral("Would %1 %2 (%3)").arg(verb, Under(options.Source, file.Path), FormatBytes(std::max<qint64>(file.Size, 0))));
    for (const QString& path : plan.FilesToDelete + plan.FoldersToDelete)
        LogMessage(QStringLiteral("Would delete the %1 %2").arg(where, Under(options.Target, path)));
    LogMessage(QStringLiteral("Mirror of %1 (dry run): %2 to %3 (%4), %5 unchanged, %6 to delete")
                   .arg(options.Source, Counted(plan.FilesToSend.size(), "file"), verb, FormatBytes(plan.BytesToSend))
                   .arg(plan.Unchanged)
                   .arg(plan.FilesToDelete.size() + plan.FoldersToDelete.size()));
}

void TRunDriver::LogMirrorSummary()
{
    const TMirrorTally& m = *FMirror;
    LogMessage(QStringLiteral("Mirror of %1: %2 %3 (%4), %5 unchanged, %6 deleted, %7 failed")
                   .arg(m.Source, Counted(m.Sent, "file"), m.Upload ? QStringLiteral("sent") : QStringLiteral("received"),
                        FormatBytes(m.BytesSent))
                   .arg(m.Unchanged)
                   .arg(m.Deleted)
                   .arg(m.Failed));
}

bool TRunDriver::FailMirror(const QString& reason)
{
    return GoOnAfter(FormatTemplate(QStringLiteral("Mirror failed for %0s."), {ShownCommand()}),
                     FormatTemplate(QStringLiteral("Mirror failed for %0s. Press OK to ignore error"), {ShownCommand()}), reason);
}
