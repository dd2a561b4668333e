/*
 * Hands out the queued files in order under one mutex: Take moves a cursor forward, Close stops
 * all further handing out, and Untaken returns the rest only while the queue is open.
 */
#include "run/TransferQueue.h"

#include <utility>

TTransferQueue::TTransferQueue(QList<TQueuedTransfer> items) : FItems(std::move(items)) {}

std::optional<TQueuedTransfer> TTransferQueue::Take()
{
    const std::lock_guard lock(FMutex);
    if (FClosed || FNext >= FItems.size())
        return std::nullopt;
    return FItems.at(FNext++);
}

void TTransferQueue::Close()
{
    const std::lock_guard lock(FMutex);
    FClosed = true;
}

QList<TQueuedTransfer> TTransferQueue::Untaken() const
{
    const std::lock_guard lock(FMutex);
    return FClosed ? QList<TQueuedTransfer>() : FItems.mid(FNext);
}
