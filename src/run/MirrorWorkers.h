#pragma once

// The extra connections of a MIRROR with --parallel N: N connections of the
// run's login, each on a thread of its own with a run driver of its own,
// take the files from one queue. Each connection starts in the run's remote
// current folder and carries out each file as the run would (its lines,
// retries, kept parts, the ignore-error mark of the MIRROR line); the lines
// of one file are handed over together, when the file is done, for the run
// to log in its own order. A connection logs nothing of its own login and
// goodbye; one that cannot log in leaves the files to the others. Questions
// (ignore this error?) wait for the run's thread to answer them; certificates
// and host keys are trusted only as the run's own connection trusted them.

#include "run/RunDriver.h"
#include "run/TransferQueue.h"
#include "script/FTPclass.h"

#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class TMirrorWorker;

// What a connection of a MIRROR's own is to do.
struct TQueueJob {
    QString Host;             // the Host field, as the run was given it
    QString User;
    QString Password;
    QString Folder;           // the run's remote current folder
    QString TypeCommand;      // the run's last TYPE, if it sent one
    QString Line;             // the MIRROR line
    bool IgnoreError = false; // its mark
    bool Upload = false;
    TTransferQueue* Queue = nullptr;
    // On the connection's thread after each file sent (its time set, say).
    std::function<void(qsizetype index, TRemoteSession& session)> AfterEach;
};

// What a connection tells its thread as it goes.
struct TFileTally;
struct TQueueHooks {
    std::function<void()> Ready;       // logged in, in the run's folder
    std::function<void()> BeginFile;
    std::function<void(const TFileTally&)> EndFile;
};

// One file as a connection did it.
struct TFileTally {
    qsizetype Index = -1;
    bool Sent = false;
    bool Stopped = false;     // a stop ended it: neither sent nor failed
    int Transfers = 0;        // the run's counts for its summary
    qint64 Bytes = 0;
    int ErrorsIgnored = 0;
};

struct TLoggedLine {
    enum class TKind { Log, Failure, Detail, Listing };
    TKind Kind = TKind::Log;
    QString Text;
};

struct TFileLines {
    TFileTally Tally;
    QList<TLoggedLine> Lines;
};

// How a connection ended.
struct TWorkerEnd {
    TRunOutcome Outcome = TRunOutcome::Done;
    bool Ready = false;            // it logged in and took files
    QString LastFailure;           // why it failed, as a run's summary says
    QList<TLoggedLine> Lines;      // after its last file (the connection lost, say)
};

class TMirrorWorkers {
public:
    TMirrorWorkers(const TFTPset& script, const TConnectionOverrides& overrides, const TQueueJob& job, int count);
    // Stops the connections still working and waits for their end.
    ~TMirrorWorkers();
    TMirrorWorkers(const TMirrorWorkers&) = delete;
    TMirrorWorkers& operator=(const TMirrorWorkers&) = delete;

    void Start();
    bool Finished() const;
    // The files done since the last call, in the order they were done.
    QList<TFileLines> TakeFiles();
    // The next question a connection waits on; Answer answers it.
    std::optional<QString> PendingQuestion();
    void Answer(bool ok);
    // The bytes of the files in hand so far.
    qint64 BytesInFlight() const;
    // Every connection ends its file in hand as a stop would; questions
    // still waiting are answered no.
    void Stop();
    // Once Finished.
    QList<TWorkerEnd> Ends() const;

    // Shared with the connections' threads.
    struct TShared {
        mutable std::mutex Mutex;
        QList<TFileLines> Files;
        QList<std::pair<QString, std::shared_ptr<std::promise<bool>>>> Questions;
        std::atomic<bool> StopRequested = false;
        std::unique_ptr<std::atomic<qint64>[]> InFlight;
        int Count = 0;
    };

private:
    TShared FShared;
    std::vector<std::unique_ptr<TMirrorWorker>> FWorkers;
};
