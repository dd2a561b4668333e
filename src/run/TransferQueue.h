#pragma once

// The files of a MIRROR that its connections share: each connection takes
// the next one when it is free, so a large file holds up one connection
// only. Safe to use from any thread.

#include "session/RemoteEntry.h"

#include <QList>
#include <QString>

#include <mutex>
#include <optional>

struct TQueuedTransfer {
    qsizetype Index = -1;   // in the MIRROR's list of files
    QString From;
    QString To;
    TRemoteEntry Listed;    // a download's source as listed
};

class TTransferQueue {
public:
    explicit TTransferQueue(QList<TQueuedTransfer> items);

    // The next file; none once all are taken or the queue is closed.
    std::optional<TQueuedTransfer> Take();
    // No file is handed out any more: a failure ended the line.
    void Close();
    // What nobody took; empty once the queue is closed.
    QList<TQueuedTransfer> Untaken() const;

private:
    mutable std::mutex FMutex;
    QList<TQueuedTransfer> FItems;
    qsizetype FNext = 0;
    bool FClosed = false;
};
