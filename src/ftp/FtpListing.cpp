// TFtpClient: listings over a data connection, set up as a download's.

#include "ftp/FtpClient.h"

#include "ftp/FtpReplies.h"
#include "ftp/ListingEntries.h"
#include "ftp/ListingNames.h"

#include <algorithm>
#include <cstring>

namespace {

// The lines of a listing as its bytes arrive: split at LF, a CR before it
// dropped, empty lines left out. Only a line cut by the end of a chunk is
// kept, so a listing without end costs no memory.
class TListingSplitter {
public:
    explicit TListingSplitter(const std::function<void(QByteArrayView)>& eachLine) : FEachLine(eachLine) {}

    void Add(const char* bytes, qint64 length)
    {
        const char* const end = bytes + length;
        while (bytes < end) {
            const auto* lineFeed = static_cast<const char*>(std::memchr(bytes, '\n', size_t(end - bytes)));
            const char* const stop = lineFeed ? lineFeed : end;
            if (FLine.size() + (stop - bytes) > TFtpClient::MaxListingLine)
                throw EBeyondBound(QStringLiteral("a line of the listing is longer than %1 bytes")
                                       .arg(TFtpClient::MaxListingLine));
            if (!lineFeed) {
                FLine.append(bytes, stop - bytes);
                break;
            }
            if (FLine.isEmpty()) {
                Emit(QByteArrayView(bytes, stop - bytes));
            } else {
                FLine.append(bytes, stop - bytes);
                Emit(FLine);
                FLine.truncate(0);
            }
            bytes = lineFeed + 1;
        }
    }

    // The last line may have no line end.
    void Finish()
    {
        Emit(FLine);
        FLine.truncate(0);
    }

private:
    void Emit(QByteArrayView line)
    {
        if (line.endsWith('\r'))
            line.chop(1);
        if (!line.isEmpty())
            FEachLine(line);
    }

    const std::function<void(QByteArrayView)>& FEachLine;
    QByteArray FLine;
};

} // namespace

// Each line goes to OnListItem as it arrives, decoded as UTF-8.
void TFtpClient::List(const QString& command)
{
    RunTransfer(true, [&] {
        return ListingSteps(command, [this](QByteArrayView line) {
            if (OnListItem)
                OnListItem(QString::fromUtf8(line));
        }, -1);
    }, ClassifyCommand(command));
}

QStringList TFtpClient::FileNames(const QString& folder)
{
    const QString argument = folder.isEmpty() ? QString() : QLatin1Char(' ') + folder;
    QStringList names;
    if (OffersFeature(QStringLiteral("MLST"))) {
        for (const QString& line : ListingLines(QStringLiteral("MLSD") + argument)) {
            const QString name = FileNameOfFactsLine(line);
            if (!name.isEmpty())
                names += name;
        }
        return names;
    }
    for (const QString& line : ListingLines(QStringLiteral("NLST") + argument))
        names += NameOfNameLine(line, folder);
    return names;
}

// Plain LIST: a server that knows no options would take "-a" for a name.
QList<TRemoteEntry> TFtpClient::ListEntries(const QString& folder, QStringList& unreadable)
{
    const QString argument = folder.isEmpty() ? QString() : QLatin1Char(' ') + folder;
    const bool facts = OffersFeature(QStringLiteral("MLST"));
    const QStringList lines = ListingLines((facts ? QStringLiteral("MLSD") : QStringLiteral("LIST")) + argument);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QList<TRemoteEntry> entries;
    entries.reserve(lines.size());
    for (const QString& line : lines) {
        TLineEntry read = facts ? EntryOfFactsLine(line) : EntryOfListLine(line, now);
        const QString& name = read.Entry.Name;
        if (read.Verdict == TLineEntry::Listed && name != QLatin1String(".") && name != QLatin1String(".."))
            entries += std::move(read.Entry);
        else if (read.Verdict == TLineEntry::Unreadable)
            unreadable += line;
    }
    return entries;
}

// Servers that know MLSD name MLST among their features. Asking beats
// trying: a server that refuses a listing command after the data connection
// was opened may answer the close of that connection late, in the place of
// the next command's reply.
bool TFtpClient::OffersFeature(const QString& word)
{
    if (!FFeatures) {
        FFailureReason.clear();
        CheckConnection();
        if (DataAvailable())
            Read(0);
        StatusMessage(1, QStringLiteral("FEAT"));
        CommandFinal(QStringLiteral("FEAT"));
        FFeatures.emplace();
        if (FReplyNumber / 100 == 2) {
            for (const QString& line : std::as_const(FReplyLines))
                *FFeatures += line.trimmed().toUpper();
        }
    }
    return std::any_of(FFeatures->cbegin(), FFeatures->cend(), [&](const QString& line) {
        return line == word || line.startsWith(word + QLatin1Char(' '));
    });
}

// A listing for this client's own use: nobody hears of its success. It is
// kept whole, so a server that lists without end meets its bounds; until
// its end as the bytes that came, in blocks that never grow by copying:
// less than half of what as many strings take.
QStringList TFtpClient::ListingLines(const QString& command)
{
    constexpr qsizetype BlockSize = 1024 * 1024;
    FReportSuccess = false;
    struct TRestore {
        bool& report;
        ~TRestore() { report = true; }
    } restore{FReportSuccess};
    QList<QByteArray> blocks;   // each line followed by an LF
    qsizetype count = 0;
    const auto keep = [&](QByteArrayView line) {
        if (count == MaxListingNames)
            throw EBeyondBound(QStringLiteral("the listing holds more than %1 names").arg(MaxListingNames));
        if (blocks.isEmpty() || blocks.last().size() + line.size() + 1 > blocks.last().capacity()) {
            blocks.append(QByteArray());
            blocks.last().reserve(qMax(BlockSize, line.size() + 1));
        }
        blocks.last().append(line).append('\n');
        ++count;
    };
    bool whole = false;
    RunTransfer(true, [&] { return whole = ListingSteps(command, keep, MaxListingBytes); }, ClassifyCommand(command));
    QStringList lines;
    if (!whole)
        return lines;  // a failure that OnFailure handled: a part says nothing
    lines.reserve(count);
    for (QByteArray& block : blocks) {
        for (qsizetype start = 0; start < block.size();) {
            const qsizetype end = block.indexOf('\n', start);
            lines += QString::fromUtf8(block.constData() + start, end - start);
            start = end + 1;
        }
        block = QByteArray();
    }
    return lines;
}

bool TFtpClient::ListingSteps(const QString& command, const std::function<void(QByteArrayView)>& eachLine,
                              qint64 maxBytes)
{
    if (!OpenDataConnection())
        return false;
    StatusMessage(1, command);
    FBytesTotal = 0;
    const QString reply = Command(command);
    if (!BeginDataStream(reply))
        return false;

    TListingSplitter splitter(eachLine);
    try {
        MoveData([&] {
            FDataSocket->CaptureData([&](const char* bytes, qint64 length) {
                if (maxBytes >= 0 && FDataSocket->SocketBytesRecvd() + length > maxBytes)
                    throw EBeyondBound(QStringLiteral("the listing is larger than %1 MiB").arg(maxBytes >> 20));
                splitter.Add(bytes, length);
            });
            splitter.Finish();
        });
    } catch (const EBeyondBound& e) {
        FDataSocket->RequestCloseSocket();
        return FailTransfer(e.Message(), std::current_exception());
    }
    const bool tlsCut = FDataSocket->TlsEndedWithoutClose();
    FDataSocket->RequestCloseSocket();
    FBytesTotal = FDataSocket->SocketBytesRecvd();
    if (!ReadFinalReply())
        return false;
    if (tlsCut)
        return FailTlsCut(QStringLiteral("listing"));
    return true;
}
