/*
 * Adapts the SFTP channel to the FTP-shaped remote session the run drives. Configure merges the
 * settings with the host's ~/.ssh/config entry. Connect then opens the link, judges the host key,
 * logs in and learns the start folder. Later operations each run their body through Step, which
 * clears per-step state, turns a thrown error into an outcome and tells the owner of failures and
 * of a dropped connection. FTP commands become SFTP requests in RunCommand, with relative paths
 * resolved against FFolder. Stop only sets a flag, which the channel's wait hook and the upload's
 * source read turn into a Stopped error.
 */
#include "sftp/SftpSession.h"

#include "ftp/LocalFile.h"
#include "session/UploadRecord.h"
#include "sftp/SftpChannel.h"
#include "sftp/SshConfig.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <optional>

namespace {

// How long a read of a pipe or FIFO source waits before events are processed.
constexpr int kSourceWaitMs = 20;

// Host-key failures reach the caller as login failures; the final return covers a value outside
// the listed kinds.
TFailureKind KindOf(TSftpErrorKind kind)
{
    switch (kind) {
    case TSftpErrorKind::Connection:
        return TFailureKind::Connection;
    case TSftpErrorKind::Login:
    case TSftpErrorKind::HostKey:
        return TFailureKind::Login;
    case TSftpErrorKind::Refused:
        return TFailureKind::Refused;
    case TSftpErrorKind::LocalFile:
        return TFailureKind::LocalFile;
    case TSftpErrorKind::Protocol:
        return TFailureKind::Protocol;
    case TSftpErrorKind::TimedOut:
        return TFailureKind::TimedOut;
    case TSftpErrorKind::Stopped:
        return TFailureKind::Stopped;
    }
    return TFailureKind::Protocol;
}

// As MDTM and MLSD's modify fact give it.
QString TimeText(const std::optional<qint64>& seconds)
{
    if (!seconds)
        return {};
    // A time of 0 seconds gives 19700101000000; no time gives an empty text.
    return QDateTime::fromSecsSinceEpoch(*seconds, Qt::UTC).toString(QStringLiteral("yyyyMMddHHmmss"));
}

QString TypeFact(TSftpFileType type)
{
    // Other and Unknown both leave the switch and share the OS.unix=other fact.
    switch (type) {
    case TSftpFileType::File:
        return QStringLiteral("file");
    case TSftpFileType::Folder:
        return QStringLiteral("dir");
    case TSftpFileType::Link:
        return QStringLiteral("OS.unix=symlink");
    case TSftpFileType::Other:
    case TSftpFileType::Unknown:
        break;
    }
    return QStringLiteral("OS.unix=other");
}

// An MLSD line: type, size, modify and the Unix mode, then the name.
QString FactsLine(const TSftpEntry& entry)
{
    const TSftpAttributes& a = entry.Attributes;
    // Type always leads; size, modify and mode follow only when the server sent them, so a bare
    // entry reads "type=file; name".
    QString facts = QStringLiteral("type=") + TypeFact(a.Type) + QLatin1Char(';');
    if (a.Size)
        facts += QStringLiteral("size=%1;").arg(*a.Size);
    if (a.ModifiedSecs)
        facts += QStringLiteral("modify=") + TimeText(a.ModifiedSecs) + QLatin1Char(';');
    // The mode is written in base 8 after a literal 0, so 493 becomes UNIX.mode=0755.
    if (a.Permissions)
        facts += QStringLiteral("UNIX.mode=0%1;").arg(*a.Permissions, 0, 8);
    return facts + QLatin1Char(' ') + QString::fromUtf8(entry.Name);
}

bool IsDotEntry(const QByteArray& name)
{
    return name == "." || name == "..";
}

TEntryKind KindOf(TSftpFileType type)
{
    switch (type) {
    case TSftpFileType::File:
        return TEntryKind::File;
    case TSftpFileType::Folder:
        return TEntryKind::Folder;
    case TSftpFileType::Link:
        return TEntryKind::Link;
    case TSftpFileType::Other:
    case TSftpFileType::Unknown:
        break;
    }
    return TEntryKind::Other;
}

TRemoteEntry EntryOf(const TSftpEntry& listed)
{
    const TSftpAttributes& a = listed.Attributes;
    TRemoteEntry entry;
    entry.Name = QString::fromUtf8(listed.Name);
    entry.Kind = KindOf(a.Type);
    // A missing size becomes -1, which DownloadAttributes takes as not known; a missing time
    // leaves Modified unset.
    entry.Size = a.Size.value_or(-1);
    if (a.ModifiedSecs)
        entry.Modified = QDateTime::fromSecsSinceEpoch(*a.ModifiedSecs, Qt::UTC);
    return entry;
}

[[noreturn]] void Refuse(const QString& reason)
{
    // Refused is the kind RemoteFileSize and FileNames pass over as "not there", and Step reports
    // it as a refusal.
    throw ESftpError(TSftpErrorKind::Refused, reason);
}

} // namespace

TSftpSession::TSftpSession(QObject* owner)
    : TRemoteSession(owner),
      KnownHostsFile(QDir::homePath() + QStringLiteral("/.ssh/known_hosts")),
      FChannel(std::make_unique<TSftpChannel>())
{
    // The channel calls this on every wait slice. It keeps the application's events flowing and
    // turns a Stop request into the Stop verdict, which ends the operation and drops the
    // connection.
    FChannel->SetWaitHook([this](const TSftpWait&) {
        QCoreApplication::processEvents();
        return FStopRequested ? TSftpWaitVerdict::Stop : TSftpWaitVerdict::Go;
    });
}

TSftpSession::~TSftpSession() = default;

// ~/.ssh/config's entry of the host fills in what the run left open, as
// ssh takes it: the address, the port, the user and the keys.
void TSftpSession::Configure(const TSessionSettings& settings)
{
    FSettings = settings;
    const TSshHostConfig entry =
        ReadSshConfig(QDir::homePath() + QStringLiteral("/.ssh/config"), settings.Host, settings.User);
    // The settings' host may be an alias: Host() keeps reporting it, while FAddress is what is
    // dialled. A port of 0 and an empty user mean "not given", so only those take the config's
    // values or DefaultPort.
    FAddress = entry.HostName.isEmpty() ? settings.Host : entry.HostName;
    if (FSettings.Port == 0)
        FSettings.Port = entry.Port.value_or(DefaultPort);
    if (FSettings.User.isEmpty())
        FSettings.User = entry.User;
    FConfiguredKeys = entry.IdentityFiles;
}

QString TSftpSession::Host() const
{
    return FSettings.Host;
}

bool TSftpSession::Connected() const
{
    return FChannel->IsConnected();
}

bool TSftpSession::Secure() const
{
    // An SFTP link is always encrypted, so it is secure exactly when it is connected.
    return FChannel->IsConnected();
}

void TSftpSession::BeginStep()
{
    // A Stop that came before this step is forgotten here, along with the last failure reason and
    // answer lines.
    FStopRequested = false;
    FFailureReason.clear();
    FAnswer.clear();
}

TSessionOutcome TSftpSession::Connect()
{
    BeginStep();
    // An existing connection counts as success and is left untouched.
    if (FChannel->IsConnected())
        return {};
    try {
        // The host key is judged before any credential goes out. The start folder is learned only
        // after login, because Absolute resolves every relative path against it.
        FChannel->Connect(FAddress, FSettings.Port, ConnectTimeoutMs);
        JudgeHostKey();
        LogIn();
        FFolder = FChannel->RealPath(QStringLiteral("."));
    } catch (const ESftpError& e) {
        // Abort drops a half-made connection so the next Connect starts from a closed channel.
        FChannel->Abort();
        FFailureReason = e.Reason();
        TSessionOutcome outcome;
        outcome.Kind = KindOf(e.Kind());
        outcome.Message = e.Message();
        outcome.Reason = e.Reason();
        // Only network failures and time-outs may go differently on a retry; a refused login or
        // host key would fail again.
        outcome.Retryable = e.Kind() == TSftpErrorKind::Connection || e.Kind() == TSftpErrorKind::TimedOut;
        OnConnectionFailed(this);
        return outcome;
    }
    OnConnect(this);
    return {};
}

// A changed key is refused whatever anyone says; an unknown one is taken
// when its fingerprint is trusted, or when the front end trusts it (and then
// kept in known_hosts, as ssh does).
void TSftpSession::JudgeHostKey()
{
    // Taken before the check so that both refusal messages can show it.
    const QString fingerprint = FChannel->HostKeyFingerprint();
    switch (FChannel->CheckHostKey(KnownHostsFile)) {
    case THostKeyCheck::Known:
        return;
    case THostKeyCheck::Changed:
        throw ESftpError(TSftpErrorKind::HostKey,
                         QStringLiteral("WARNING: the host key of %1 has changed (now %2); it may be an impostor. "
                                        "Remove the old key from %3 if the change is known")
                             .arg(KnownHostName(FAddress, FSettings.Port), fingerprint, KnownHostsFile));
    case THostKeyCheck::Unknown:
        break;
    }
    // A fingerprint named in the settings is accepted for this connection only and is not written
    // to known_hosts.
    if (FSettings.TrustedFingerprints.contains(fingerprint))
        return;
    // trust starts false, so a front end that leaves it unset refuses the key.
    bool trust = false;
    OnUnknownHostKey(QStringLiteral("The host key of %1 is not known").arg(KnownHostName(FAddress, FSettings.Port)),
                     fingerprint, trust);
    if (!trust)
        throw ESftpError(TSftpErrorKind::HostKey,
                         QStringLiteral("The host key of %1 is not known (%2); trust it with --trust-fingerprint %2")
                             .arg(KnownHostName(FAddress, FSettings.Port), fingerprint));
    FChannel->TrustHostKey(KnownHostsFile, false);
}

void TSftpSession::LogIn()
{
    TSftpLogin login;
    login.User = FSettings.User;
    login.Password = FSettings.Password;
    // One explicit identity replaces the config's keys, and those replace the default names. The
    // defaults are tried as ed25519, ecdsa, rsa, and only for files that exist.
    if (!FSettings.Identity.isEmpty()) {
        login.KeyFiles << FSettings.Identity;
    } else if (!FConfiguredKeys.isEmpty()) {
        login.KeyFiles = FConfiguredKeys;
    } else {
        for (const char* name : {"id_ed25519", "id_ecdsa", "id_rsa"}) {
            const QString file = QDir::homePath() + QStringLiteral("/.ssh/") + QLatin1String(name);
            if (QFileInfo::exists(file))
                login.KeyFiles << file;
        }
    }
    // A key's passphrase comes from where the password does.
    login.Passphrase = FSettings.Password;
    FChannel->Login(login);
}

TSessionOutcome TSftpSession::Disconnect()
{
    BeginStep();
    if (!FChannel->IsConnected())
        return {};
    TSessionOutcome outcome;
    try {
        FChannel->Disconnect();
    } catch (const ESftpError& e) {
        FChannel->Abort();
        outcome.Kind = TFailureKind::Refused;   // the goodbye only: closed either way
        outcome.Message = e.Message();
        outcome.Reason = e.Reason();
    }
    // Told in both cases, since after Disconnect or Abort the channel is closed.
    OnDisconnect(this);
    return outcome;
}

TSessionOutcome TSftpSession::ResolveLink(const QString& path, TRemoteEntry& entry)
{
    FResumedAt = 0;
    // Stat follows the link, so the entry takes the kind, size and time of what it names. A folder
    // target also gets its resolved path as Target. Success is not told.
    return Step(CtNList, [&] {
        const TRemoteEntry target = EntryOf(TSftpEntry{QByteArray(), QByteArray(), FChannel->Stat(Absolute(path))});
        entry.Kind = target.Kind;
        entry.Size = target.Size;
        entry.Modified = target.Modified;
        entry.ModifiedPrecisionSeconds = 0;
        if (entry.Kind == TEntryKind::Folder)
            entry.Target = FChannel->RealPath(Absolute(path));
        return CtNList;
    }, false);
}

TSessionOutcome TSftpSession::CurrentFolder(QString& folder)
{
    folder = FFolder;
    return {};
}

QString TSftpSession::Absolute(const QString& path) const
{
    // With FFolder "/home/u", "a" gives "/home/u/a"; with FFolder "/", it gives "/a". ".." is not
    // folded here, and only CWD resolves it through RealPath.
    if (path.startsWith(QLatin1Char('/')))
        return path;
    if (path.isEmpty() || path == QLatin1String("."))
        return FFolder;
    return FFolder.endsWith(QLatin1Char('/')) ? FFolder + path : FFolder + QLatin1Char('/') + path;
}

TSessionOutcome TSftpSession::Step(TCmdType type, const std::function<TCmdType()>& body, bool tellSuccess)
{
    BeginStep();
    TSessionOutcome outcome;
    TCmdType reported = type;
    // Remembered before the body runs, so a connection lost during it can be told from one that
    // never existed.
    const bool wasConnected = FChannel->IsConnected();
    try {
        // The body never runs. Since the channel stays unconnected and the kind is Connection,
        // this failure is not reported either.
        if (!wasConnected)
            throw ESftpError(TSftpErrorKind::Connection, QStringLiteral("Not Connected"));
        // The body may return another type than type, such as a restore type after resuming; that
        // is what success reports.
        reported = body();
        if (tellSuccess)
            OnSuccess(reported);
        return {};
    } catch (const ESftpError& e) {
        outcome.Kind = KindOf(e.Kind());
        outcome.Message = e.Message();
        outcome.Reason = e.Reason();
    } catch (const ELocalFileError& e) {
        outcome.Kind = TFailureKind::LocalFile;
        outcome.Message = e.Message();
        outcome.Reason = e.Reason();
    } catch (const Exception& e) {
        outcome.Kind = TFailureKind::Protocol;
        outcome.Message = e.Message();
        outcome.Reason = e.Message();
    }
    FFailureReason = outcome.Reason;
    // The channel drops its connection on a stop, a time-out or a broken
    // link: its end is told as FTP's closed control connection is.
    if (wasConnected && !FChannel->IsConnected())
        OnDisconnect(this);
    // A step without its connection is no step's own failure: the run ends.
    outcome.Reported = FChannel->IsConnected() || outcome.Kind == TFailureKind::Stopped
        || outcome.Kind == TFailureKind::TimedOut;
    if (outcome.Reported) {
        bool handled = true;
        // A copy that resumed is reported under the restore type that Put or Get set; for example,
        // a download resumed at 4096 reports CtDownloadRestore. FResumedAt is cleared at the start
        // of each operation so a stale offset never changes the type.
        OnFailure(handled, FResumedAt > 0 && type == CtCopy ? FRestoreType : type);
    }
    return outcome;
}

TSessionOutcome TSftpSession::Put(const QString& local, const QString& remote)
{
    FResumedAt = 0;
    FRestoreType = CtUploadRestore;
    return Step(CtCopy, [&] {
        TLocalSource source(local);
        const QString path = Absolute(remote.isEmpty() ? QFileInfo(local).fileName() : remote);
        TUploadRecord record;
        // Only a source of at least MinimumSize bytes gets a filled record; a smaller one keeps a
        // default record.
        if (source.Size() >= TUploadRecord::MinimumSize)
            record = {FSettings.Host, FSettings.Port, FSettings.User, path, source.AbsolutePath(), source.Size(),
                      source.Modified()};
        // The remote size is handed over as a callback rather than asked here. resumeAt is the
        // offset the upload starts from, and 0 makes the channel create or truncate the file.
        const qint64 resumeAt = TakeUploadRecord(record, [&] { return RemoteFileSize(path); });
        if (resumeAt > 0) {
            // The local source skips the bytes the server already has, so both sides go on from
            // the same offset.
            source.SkipTo(resumeAt);
            FResumedAt = resumeAt;
            OnResumed(resumeAt);
        }
        FBytesTotal = source.Size();
        FBytesSent = resumeAt;
        std::optional<bool> recorded;
        const auto read = [&](char* buffer, qint64 capacity) -> qint64 {
            // Asked for data, the channel has the remote file open: made,
            // emptied or kept up to the offset. A record written before
            // could outlive a refused open and vouch for a file this upload
            // never touched.
            if (!recorded)
                recorded = WriteUploadRecord(record);
            // A negative count means no data yet, as from a pipe or FIFO. Events are processed
            // between 20 ms waits so that Stop can end the upload.
            for (;;) {
                const qint64 n = source.Read(buffer, capacity, kSourceWaitMs);
                if (n >= 0)
                    return n;
                QCoreApplication::processEvents();
                if (FStopRequested)
                    throw ESftpError(TSftpErrorKind::Stopped, QStringLiteral("stopped"));
            }
        };
        FTransferred = FChannel->Upload(path, resumeAt, read, [&](qint64 done) {
            // Progress counts from the resume point: resumed at 1000 with 500 sent gives 1500. The
            // total grows if a growing source passes its first size.
            FBytesSent = resumeAt + done;
            if (FBytesTotal < FBytesSent)
                FBytesTotal = FBytesSent;
            OnPacketSent(this);
        });
        // The final total is the resume offset plus the bytes moved now, which is what the remote
        // file holds from this upload.
        FBytesTotal = resumeAt + FTransferred;
        // The record is removed only if writing it worked. A failed upload throws before this
        // point, so its record stays for a later Put.
        if (recorded.value_or(false))
            RemoveUploadRecord(record);
        return resumeAt > 0 ? CtUploadRestore : CtCopy;
    });
}

// Of a file; 0 when there is none.
qint64 TSftpSession::RemoteFileSize(const QString& path)
{
    try {
        const TSftpAttributes attributes = FChannel->Stat(path);
        // A folder, link target or other non-file counts as 0, and a file without a size counts as
        // 0 too.
        return attributes.Type == TSftpFileType::File ? attributes.Size.value_or(0) : 0;
    } catch (const ESftpError& e) {
        // Refused (no such file, no permission) means nothing to resume from. A lost connection or
        // time-out still ends the step.
        if (e.Kind() != TSftpErrorKind::Refused)
            throw;
        return 0;
    }
}

// What a download needs to know of a remote file: from its listing where
// that told the size and the time to the second, else asked.
TSftpAttributes TSftpSession::DownloadAttributes(const QString& path, const TRemoteEntry& listed)
{
    // The listing is trusted only for a plain file with a known size and a time exact to the
    // second; anything else is asked of the server, which follows a link. Permissions are not
    // needed and stay empty.
    if (listed.Kind == TEntryKind::File && listed.Size >= 0 && !ExactTimeText(listed).isEmpty())
        return {TSftpFileType::File, listed.Size, listed.Modified.toSecsSinceEpoch(), std::nullopt};
    return FChannel->Stat(path);
}

TSessionOutcome TSftpSession::Get(const QString& remote, const QString& local, const TRemoteEntry& listed)
{
    FResumedAt = 0;
    FRestoreType = CtDownloadRestore;
    return Step(CtCopy, [&] {
        // Made before anything is asked: a target that cannot be written
        // fails at once.
        TLocalTarget target(local.isEmpty() ? remote : local);
        const QString path = Absolute(remote);
        const TSftpAttributes attributes = DownloadAttributes(path, listed);
        // Checked before anything is written to the target.
        if (attributes.Type == TSftpFileType::Folder)
            Refuse(QStringLiteral("%1 is a folder").arg(remote));
        // An unknown size counts as 0 here. That turns off the overrun check in the sink, and with
        // no Size the final length check is skipped as well.
        const qint64 size = attributes.Size.value_or(0);
        const QString time = TimeText(attributes.ModifiedSecs);
        target.SetModificationTime(time);
        const TRemoteStamp stamp{FSettings.Host, FSettings.Port, path, size, time};
        QString discarded;
        // resumeAt is the length of a kept part to continue from; a part it throws away is named
        // in discarded and reported.
        const qint64 resumeAt = target.TakeKeptPart(stamp, &discarded);
        if (!discarded.isEmpty())
            OnPartDiscarded(discarded);
        // From here a failure keeps the partial file under this stamp.
        target.KeepOnFailure(stamp);
        if (resumeAt > 0) {
            FResumedAt = resumeAt;
            OnResumed(resumeAt);
        }
        FBytesTotal = size;
        FBytesRecvd = resumeAt;
        FTransferred = FChannel->Download(
            path, resumeAt,
            [&](const char* data, qint64 length) {
                // Checked before writing: with 4000 announced and 3900 received, a 200-byte chunk
                // is refused and never written.
                if (size > 0 && FBytesRecvd + length > size)
                    throw ESftpError(TSftpErrorKind::Protocol,
                                     QStringLiteral("received more than the %1 bytes the server announced").arg(size));
                target.Write(data, length);
                FBytesRecvd += length;
            },
            [&](qint64) { OnPacketRecvd(this); }, attributes.Size.value_or(-1));
        // Fewer bytes than announced, such as 3000 of 4000, means the file changed or was cut. The
        // keep stamp is emptied before the step fails.
        if (attributes.Size && FBytesRecvd != size) {
            target.KeepOnFailure({});
            throw ESftpError(TSftpErrorKind::Protocol,
                             QStringLiteral("received %1 bytes of the %2 the server announced").arg(FBytesRecvd).arg(size));
        }
        // Reached only after both length checks have passed.
        target.Commit();
        FBytesTotal = FBytesRecvd;
        return resumeAt > 0 ? CtDownloadRestore : CtCopy;
    });
}

// The files of a folder, as an FTP server's MLSD gives them (type=file):
// folders and the rest are passed over, a link counts as what it names.
// The listing is the run's own business: its success is not told.
TSessionOutcome TSftpSession::FileNames(const QString& folder, QStringList& names)
{
    names.clear();
    FResumedAt = 0;
    return Step(CtNList, [&] {
        const QString path = Absolute(folder);
        QList<QByteArray> links;
        FChannel->ReadFolder(path, [&](const TSftpEntry& entry) {
            const TSftpFileType type = entry.Attributes.Type;
            // An entry of unknown type is kept as a file. Links are collected and resolved once
            // the listing has finished.
            if (type == TSftpFileType::File || type == TSftpFileType::Unknown)
                names << QString::fromUtf8(entry.Name);
            else if (type == TSftpFileType::Link)
                links << entry.Name;
        });
        for (const QByteArray& link : links) {
            try {
                // Each link is checked by its path in the folder. Only one that names a file is
                // added, after the plain files.
                if (FChannel->Stat(path + QLatin1Char('/') + QString::fromUtf8(link)).Type == TSftpFileType::File)
                    names << QString::fromUtf8(link);
            } catch (const ESftpError& e) {
                if (e.Kind() != TSftpErrorKind::Refused)
                    throw;   // a link to nothing is passed over; a lost connection is not
            }
        }
        return CtNList;
    }, false);
}

TSessionOutcome TSftpSession::ListEntries(const QString& folder, QList<TRemoteEntry>& entries, QStringList& unreadable)
{
    entries.clear();
    unreadable.clear();
    FResumedAt = 0;
    const TSessionOutcome outcome = Step(CtNList, [&] {
        FChannel->ReadFolder(Absolute(folder), [&](const TSftpEntry& entry) {
            if (!IsDotEntry(entry.Name))
                entries << EntryOf(entry);
        });
        return CtNList;
    }, false);
    // Part of a folder says nothing of the rest: as FTP's, a failed listing
    // gives no entries.
    if (!outcome.Done())
        entries.clear();
    return outcome;
}

// Access and modification time together: SFTP sets both or neither.
TSessionOutcome TSftpSession::SetModified(const QString& remote, const QDateTime& modified, bool& supported)
{
    // Always true here: the SFTP path never reports the request as unsupported, only refuses
    // out-of-range times.
    supported = true;
    FResumedAt = 0;
    return Step(CtDoCommand, [&] {
        const qint64 seconds = modified.toSecsSinceEpoch();
        // 32 bits of seconds since 1970 on the wire.
        if (!modified.isValid() || seconds < 0 || seconds > qint64(0xFFFFFFFF))
            Refuse(QStringLiteral("SFTP carries no time before 1970 or after 2106"));
        // The one value goes to both times, since SFTP sets them together.
        FChannel->SetTimes(Absolute(remote), seconds, seconds);
        return CtDoCommand;
    }, false);
}

TSessionOutcome TSftpSession::Command(const TServerCommand& command)
{
    FResumedAt = 0;
    return Step(command.Type, [&] {
        RunCommand(command);
        return command.Type;
    });
}

void TSftpSession::RunCommand(const TServerCommand& command)
{
    const QString& word = command.Word;
    const QString& argument = command.Argument;
    if (command.IsListing()) {
        List(command);
    } else if (word == QLatin1String("CWD") || word == QLatin1String("CDUP")) {
        const QString path = Absolute(word == QLatin1String("CDUP") ? QStringLiteral("..") : argument);
        // CWD and CDUP first make sure the target is a folder. They then store its RealPath, so
        // FFolder stays canonical: CDUP from /home/u gives /home.
        if (FChannel->Stat(path).Type != TSftpFileType::Folder)
            Refuse(QStringLiteral("%1 is not a folder").arg(argument));
        FFolder = FChannel->RealPath(path);
    } else if (word == QLatin1String("PWD")) {
        FAnswer << QStringLiteral("\"%1\" is the current folder").arg(FFolder);
    } else if (word == QLatin1String("MKD")) {
        FChannel->MakeFolder(Absolute(argument));
    } else if (word == QLatin1String("RMD")) {
        FChannel->RemoveFolder(Absolute(argument));
    } else if (word == QLatin1String("DELE")) {
        FChannel->RemoveFile(Absolute(argument));
    } else if (word == QLatin1String("RNFR")) {
        // RNFR only checks that the source exists, without following a link, and remembers its
        // absolute path for RNTO.
        FChannel->LStat(Absolute(argument));
        FRenameFrom = Absolute(argument);
    } else if (word == QLatin1String("RNTO")) {
        if (FRenameFrom.isEmpty())
            Refuse(QStringLiteral("RNTO without RNFR"));
        const QString from = FRenameFrom;
        // Cleared before the rename, so a failed rename also needs a new RNFR and a second RNTO is
        // refused.
        FRenameFrom.clear();
        FChannel->Rename(from, Absolute(argument));
    } else if (word == QLatin1String("SIZE")) {
        // SIZE and MDTM answer for files only; a missing size answers 0 and a missing time an
        // empty line.
        FAnswer << QString::number(FileAttributes(argument).Size.value_or(0));
    } else if (word == QLatin1String("MDTM")) {
        FAnswer << TimeText(FileAttributes(argument).ModifiedSecs);
    } else if (word == QLatin1String("SITE") && argument.section(QLatin1Char(' '), 0, 0).toUpper() == QLatin1String("CHMOD")) {
        bool ok = false;
        // For "CHMOD 644 my file" the mode is read in base 8 and must lie in 0 to 07777. The name
        // is everything after the second space, so it may hold spaces.
        const int mode = argument.section(QLatin1Char(' '), 1, 1).toInt(&ok, 8);
        const QString path = argument.section(QLatin1Char(' '), 2);
        if (!ok || mode < 0 || mode > 07777 || path.isEmpty())
            Refuse(QStringLiteral("SITE CHMOD needs an octal mode and a name"));
        FChannel->SetPermissions(Absolute(path), mode);
    } else if (word == QLatin1String("NOOP")) {
        // A cheap round trip to the server that fails if the link is gone.
        FChannel->RealPath(FFolder);
    } else if (word == QLatin1String("TYPE")) {
        // SFTP moves bytes as they are.
    } else if (word == QLatin1String("STAT")) {
        if (argument.isEmpty()) {
            // A bare STAT describes the session; with a name it gives that entry's MLSD facts
            // line.
            FAnswer << QStringLiteral("Connected to %1 port %2 over SFTP as %3")
                           .arg(FSettings.Host)
                           .arg(FSettings.Port)
                           .arg(FSettings.User);
        } else {
            const TSftpAttributes a = FChannel->Stat(Absolute(argument));
            FAnswer << FactsLine(TSftpEntry{argument.toUtf8(), {}, a});
        }
    } else {
        Refuse(QStringLiteral("%1 has no SFTP equivalent").arg(word));
    }
}

// As FTP servers answer SIZE and MDTM: of files only.
TSftpAttributes TSftpSession::FileAttributes(const QString& name)
{
    const TSftpAttributes attributes = FChannel->Stat(Absolute(name));
    // Unknown passes, so a server that sends no type still answers.
    if (attributes.Type != TSftpFileType::File && attributes.Type != TSftpFileType::Unknown)
        Refuse(QStringLiteral("%1 is not a file").arg(name));
    return attributes;
}

// LIST gives the server's "ls -l" lines, NLST the names, MLSD facts and
// names, none of them "." and "..", which an FTP server does not list;
// options ("-la") are passed over.
void TSftpSession::List(const TServerCommand& command)
{
    QString folder = command.Argument;
    // Leading option words are dropped: "-la /tmp" becomes "/tmp", and "-l" becomes empty, which
    // Absolute takes as the current folder.
    while (folder.startsWith(QLatin1Char('-')))
        folder = folder.section(QLatin1Char(' '), 1).trimmed();
    FBytesTotal = 0;
    FBytesRecvd = 0;
    FChannel->ReadFolder(Absolute(folder), [&](const TSftpEntry& entry) {
        if (IsDotEntry(entry.Name))
            return;
        QString line;
        if (command.Word == QLatin1String("NLST")) {
            line = QString::fromUtf8(entry.Name);
        } else if (command.Word == QLatin1String("MLSD")) {
            line = FactsLine(entry);
        } else {
            // LIST falls back to the bare name when the server sent no long line.
            line = entry.LongName.isEmpty() ? QString::fromUtf8(entry.Name) : QString::fromUtf8(entry.LongName);
        }
        // The listing's size counts each line plus 2 for the CRLF an FTP listing would carry, so a
        // 10-character line adds 12.
        FBytesRecvd += line.size() + 2;
        OnPacketRecvd(this);
        OnListItem(line);
    });
}

void TSftpSession::Stop()
{
    // Only sets the flag; it is acted on at the channel's next wait or Put's next empty read, and
    // the next BeginStep clears it.
    FStopRequested = true;
}
