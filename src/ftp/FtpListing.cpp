// TFtpClient: listings over a data connection, set up as a download's.

#include "ftp/FtpClient.h"

#include "ftp/FtpReplies.h"
#include "ftp/ListingNames.h"

#include <algorithm>

void TFtpClient::List(const QString& command)
{
    QStringList lines;
    RunTransfer(true, [&] { return ListingSteps(command, lines); }, ClassifyCommand(command));
    if (OnListItem) {
        for (const QString& line : std::as_const(lines))
            OnListItem(line);
    }
}

QStringList TFtpClient::FileNames(const QString& folder)
{
    const QString argument = folder.isEmpty() ? QString() : QLatin1Char(' ') + folder;
    QStringList names;
    if (OffersFactListings()) {
        for (const QString& line : ListingLines(QStringLiteral("MLSD") + argument)) {
            const QString name = FileNameOfFactsLine(line);
            if (!name.isEmpty())
                names += name;
        }
        return names;
    }
    for (const QString& line : ListingLines(QStringLiteral("NLST") + argument))
        names += NameOfNameLine(line);
    return names;
}

// Servers that know MLSD name MLST among their features. Asking beats
// trying: a server that refuses a listing command after the data connection
// was opened may answer the close of that connection late, in the place of
// the next command's reply.
bool TFtpClient::OffersFactListings()
{
    if (FFactListings)
        return *FFactListings;
    FFailureReason.clear();
    CheckConnection();
    if (DataAvailable())
        Read(0);
    StatusMessage(1, QStringLiteral("FEAT"));
    CommandFinal(QStringLiteral("FEAT"));
    FFactListings = FReplyNumber / 100 == 2
        && std::any_of(FReplyLines.cbegin(), FReplyLines.cend(), [](const QString& line) {
               return line.trimmed().startsWith(QLatin1String("MLST"), Qt::CaseInsensitive);
           });
    return *FFactListings;
}

// A listing for this client's own use: nobody hears of its success.
QStringList TFtpClient::ListingLines(const QString& command)
{
    QStringList lines;
    FReportSuccess = false;
    struct TRestore {
        bool& report;
        ~TRestore() { report = true; }
    } restore{FReportSuccess};
    RunTransfer(true, [&] { return ListingSteps(command, lines); }, ClassifyCommand(command));
    return lines;
}

// The whole listing is kept and split at its end: its lines may span the
// chunks of the data connection, and a listing is text, not a file.
bool TFtpClient::ListingSteps(const QString& command, QStringList& lines)
{
    if (!OpenDataConnection())
        return false;
    StatusMessage(1, command);
    FBytesTotal = 0;
    const QString reply = Command(command);
    if (!BeginDataStream(reply))
        return false;

    QByteArray listing;
    MoveData([&] { FDataSocket->CaptureData([&](const char* bytes, qint64 length) { listing.append(bytes, length); }); });
    const bool tlsCut = FDataSocket->TlsEndedWithoutClose();
    FDataSocket->RequestCloseSocket();
    FBytesTotal = FDataSocket->SocketBytesRecvd();
    if (!ReadFinalReply())
        return false;
    if (tlsCut)
        return FailTlsCut(QStringLiteral("listing"));
    SplitListing(listing, lines);
    return true;
}
