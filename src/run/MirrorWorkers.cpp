/*
 * Runs a MIRROR's extra connections, each a QThread with its own TRunDriver and a front end that
 * all write into one TShared block. A worker gathers its lines per file and appends them with the
 * file's tally to Files under the mutex, and the run's thread drains them with TakeFiles.
 * Ignore-error questions block their worker on a promise until Answer or Stop sets it. Stop raises
 * StopRequested, which each worker's timer polls to stop its driver; Ends is meant for after
 * Finished.
 */
#include "run/MirrorWorkers.h"

#include <QThread>
#include <QTimer>

#include <chrono>

namespace {

// The driver runs on its worker's thread, so a stop from the run's thread reaches it only through
// this poll, while the driver processes events.
constexpr int kStopCheckMs = 50;

// A connection's front end: its lines gathered per file, its progress in
// the shared counters, its questions handed to the run's thread.
class TWorkerFrontEnd : public TRunFrontEnd {
public:
    TWorkerFrontEnd(TMirrorWorkers::TShared& shared, int number) : FShared(shared), FNumber(number) {}

    void SetStatusMessage(const QString&, bool) override {}
    void AddRunLogLine(const QString& text) override { Add(TLoggedLine::TKind::Log, text); }
    void AddRunFailureLine(const QString& text) override { Add(TLoggedLine::TKind::Failure, text); }
    void AddRunDetailLine(const QString& text, bool listing) override
    {
        Add(listing ? TLoggedLine::TKind::Listing : TLoggedLine::TKind::Detail, text);
    }
    void FinishRunLog() override {}
    void StartProgress() override { InFlight() = 0; }
    void SetProgress(qint64 position, qint64) override { InFlight() = position; }
    void HideProgress() override {}
    void SetBusy(bool) override {}

    // StopRequested is checked under the same mutex that Stop holds while it answers and clears
    // Questions, so a question asked after a stop is answered no at once and never waits.
    bool AskIgnoreError(const QString& question) override
    {
        auto answer = std::make_shared<std::promise<bool>>();
        std::future<bool> answered = answer->get_future();
        {
            const std::lock_guard lock(FShared.Mutex);
            if (FShared.StopRequested)
                return false;
            FShared.Questions.append({question, answer});
        }
        // Stop answers every question that waits.
        answered.wait();
        return answered.get();
    }

    // Lines before the first file (the login) are nobody's.
    void BeginFile() { FLines.clear(); }
    // The slot is zeroed so BytesInFlight stops counting this file, and the lines move out so the
    // next file starts with none.
    void EndFile(const TFileTally& tally)
    {
        InFlight() = 0;
        const std::lock_guard lock(FShared.Mutex);
        FShared.Files.append({tally, std::exchange(FLines, {})});
    }
    QList<TLoggedLine> TakeLines() { return std::exchange(FLines, {}); }

private:
    void Add(TLoggedLine::TKind kind, const QString& text) { FLines.append({kind, text}); }
    // Each worker has its own slot, FNumber, in an array of Count, so no two threads write the
    // same atomic.
    std::atomic<qint64>& InFlight() { return FShared.InFlight[FNumber]; }

    TMirrorWorkers::TShared& FShared;
    int FNumber;
    QList<TLoggedLine> FLines;
};

} // namespace

class TMirrorWorker : public QThread {
public:
    TMirrorWorker(TMirrorWorkers::TShared& shared, int number, const TFTPset& script,
                  const TConnectionOverrides& overrides, const TQueueJob& job)
        : FShared(shared), FNumber(number), FScript(script), FOverrides(overrides), FJob(job)
    {
    }

    TWorkerEnd End;

protected:
    void run() override
    {
        TWorkerFrontEnd frontEnd(FShared, FNumber);
        TRunDriver driver(frontEnd);
        driver.Overrides = FOverrides;
        QTimer stopCheck;
        // With the driver as context, this runs on the worker's thread whenever the driver
        // processes events there.
        QObject::connect(&stopCheck, &QTimer::timeout, &driver, [&] {
            if (FShared.StopRequested)
                driver.Stop();
        });
        stopCheck.start(kStopCheckMs);
        TQueueHooks hooks;
        // These hooks run on this thread; End is written here and is read only through Ends.
        hooks.Ready = [&] { End.Ready = true; };
        hooks.BeginFile = [&] { frontEnd.BeginFile(); };
        hooks.EndFile = [&](const TFileTally& tally) { frontEnd.EndFile(tally); };
        End.Outcome = driver.RunQueue(FScript, FJob, hooks, End.LastFailure);
        // Lines after the last EndFile, such as a lost connection, would otherwise belong to no
        // file.
        End.Lines = frontEnd.TakeLines();
    }

private:
    TMirrorWorkers::TShared& FShared;
    int FNumber;
    TFTPset FScript;
    TConnectionOverrides FOverrides;
    TQueueJob FJob;
};

TMirrorWorkers::TMirrorWorkers(const TFTPset& script, const TConnectionOverrides& overrides,
                               const TQueueJob& job, int count)
{
    FShared.Count = count;
    // make_unique of an array value-initializes it, so every slot starts at zero.
    FShared.InFlight = std::make_unique<std::atomic<qint64>[]>(count);
    for (int i = 0; i < count; ++i)
        FWorkers.push_back(std::make_unique<TMirrorWorker>(FShared, i, script, overrides, job));
}

TMirrorWorkers::~TMirrorWorkers()
{
    // Stop comes first: a worker blocked in AskIgnoreError would otherwise never end, and wait
    // would never return.
    Stop();
    for (const auto& worker : FWorkers)
        worker->wait();
}

void TMirrorWorkers::Start()
{
    for (const auto& worker : FWorkers)
        worker->start();
}

bool TMirrorWorkers::Finished() const
{
    for (const auto& worker : FWorkers) {
        if (!worker->isFinished())
            return false;
    }
    return true;
}

QList<TFileLines> TMirrorWorkers::TakeFiles()
{
    const std::lock_guard lock(FShared.Mutex);
    return std::exchange(FShared.Files, {});
}

std::optional<QString> TMirrorWorkers::PendingQuestion()
{
    const std::lock_guard lock(FShared.Mutex);
    if (FShared.Questions.isEmpty())
        return std::nullopt;
    // Only the oldest question is shown, and Answer takes that same first one, so questions are
    // answered in the order they were asked.
    return FShared.Questions.first().first;
}

void TMirrorWorkers::Answer(bool ok)
{
    const std::lock_guard lock(FShared.Mutex);
    if (!FShared.Questions.isEmpty())
        FShared.Questions.takeFirst().second->set_value(ok);
}

qint64 TMirrorWorkers::BytesInFlight() const
{
    qint64 bytes = 0;
    // The slots are read without the mutex, so the sum may mix moments of different workers.
    for (int i = 0; i < FShared.Count; ++i)
        bytes += FShared.InFlight[i];
    return bytes;
}

void TMirrorWorkers::Stop()
{
    const std::lock_guard lock(FShared.Mutex);
    FShared.StopRequested = true;
    for (auto& [question, answer] : FShared.Questions)
        answer->set_value(false);
    // Clearing them leaves nothing for a later Answer, so no promise is set twice, which would
    // throw.
    FShared.Questions.clear();
}

QList<TWorkerEnd> TMirrorWorkers::Ends() const
{
    QList<TWorkerEnd> ends;
    for (const auto& worker : FWorkers)
        ends.append(worker->End);
    return ends;
}
