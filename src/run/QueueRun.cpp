// TRunDriver as one of a MIRROR's further connections: the files its queue
// hands out, each as the run would carry it out.

#include "run/MirrorWorkers.h"
#include "run/RunDriver.h"

TRunOutcome TRunDriver::RunQueue(const TFTPset& script, const TQueueJob& job, const TQueueHooks& hooks,
                                 QString& lastFailure)
{
    if (FRunning)
        return TRunOutcome::NotStarted;
    FQueueWorker = true;
    BeginRun(script);
    RunConnected(script, job.Host, job.User, job.Password, [&] {
        if (!EnterFolder(job.Folder) || !RepeatCommand(job.TypeCommand))
            return;
        hooks.Ready();
        TransferQueued(job, hooks);
    });
    lastFailure = FLastFailure;
    return FOutcome;
}

// Where the run's own connection is; a failure is this connection's end.
bool TRunDriver::EnterFolder(const QString& folder)
{
    return folder.isEmpty() || RepeatCommand(QStringLiteral("CWD ") + folder);
}

// A command the run's own connection gave before, so that this one is in
// the same state (its folder, its TYPE); a failure is this connection's end.
bool TRunDriver::RepeatCommand(const QString& line)
{
    if (line.isEmpty())
        return true;
    FCurrentCommand = line;
    return GoOnAfterStep(FSession->Command(TServerCommand::Of(FCurrentCommand)));
}

void TRunDriver::TransferQueued(const TQueueJob& job, const TQueueHooks& hooks)
{
    FMirror.emplace();
    FMirror->Line = job.Line;
    FMirror->Upload = job.Upload;
    FIgnoreCurrentError = job.IgnoreError;
    while (!StopAtCheckpoint()) {
        const std::optional<TQueuedTransfer> item = job.Queue->Take();
        if (!item)
            break;
        hooks.BeginFile();
        FCurrentCommand = TransferLine(job.Upload, item->From, item->To);
        FFailureReported = false;
        TFileTally tally;
        tally.Index = item->Index;
        const int transfers = FTransfersDone;
        const qint64 bytes = FBytesMoved;
        const int ignored = FErrorsIgnored;
        const bool goOn = TransferFile(job.Upload, item->From, item->To, item->Listed);
        tally.Sent = FTransfersDone > transfers;
        tally.Stopped = FStopRequested && !tally.Sent;
        tally.Transfers = FTransfersDone - transfers;
        tally.Bytes = FBytesMoved - bytes;
        tally.ErrorsIgnored = FErrorsIgnored - ignored;
        if (tally.Sent && job.AfterEach)
            job.AfterEach(item->Index, *FSession);
        hooks.EndFile(tally);
        if (!goOn) {
            // The line fails here: the other connections take no more.
            if (!FStopRequested)
                job.Queue->Close();
            break;
        }
    }
    FCurrentCommand = job.Line;
    FMirror.reset();
}
