#include "script/ScriptFileFormat.h"

#include "script/CommaText.h"
#include "script/ControlChars.h"
#include "script/FTPclass.h"
#include "script/IgnoreFlag.h"
#include "script/ProfileFile.h"

namespace {

const QString kComments = QStringLiteral("Comments");
const QString kParameters = QStringLiteral("Parameters");
const QString kCommands = QStringLiteral("Commands");
const QString kSettings = QStringLiteral("Settings");
const QString kSecurity = QStringLiteral("Security");
const QString kProtocol = QStringLiteral("Protocol");
const QString kIdentity = QStringLiteral("Identity");
const QString kPassive = QStringLiteral("Passive");
const QString kRetries = QStringLiteral("Retries");
const QString kRetryDelay = QStringLiteral("RetryDelay");
const QString kEmptyMarker = QStringLiteral("*EMPTY");

// An integer key: "0x" followed by digits is hexadecimal, anything else must
// be a decimal number; text that is not a number gives the default.
int ReadInteger(const TProfileFile& profile, const QString& section, const QString& key,
                int defaultValue)
{
    const QString text = profile.ReadString(section, key, QString());
    bool ok = false;
    int value = 0;
    if (text.size() > 2 && (text.startsWith(QStringLiteral("0x")) || text.startsWith(QStringLiteral("0X"))))
        value = QStringView(text).sliced(2).toInt(&ok, 16);
    else
        value = text.toInt(&ok, 10);
    return ok ? value : defaultValue;
}

QString WithoutEmptyMarker(const QString& item)
{
    return item == kEmptyMarker ? QString() : item;
}

QString EmptyAsMarker(const QString& item)
{
    return item.isEmpty() ? kEmptyMarker : item;
}

bool HasKey(const TProfileFile& profile, const QString& section, const QString& key)
{
    return profile.ReadSectionKeys(section).contains(key, Qt::CaseInsensitive);
}

} // namespace

void TScriptFileFormat::Read(const TProfileFile& profile, TFTPset& script)
{
    const int version = ReadInteger(profile, kSettings, QStringLiteral("Version"), 0);
    script.FIgnoreErrors = ReadInteger(profile, kSettings, QStringLiteral("IgnoreErrors"), 1) != 0;
    ReadParameters(profile, script);
    ReadComments(profile, script);
    ReadCommands(profile, version, script);
    script.FDefaultHost = profile.ReadString(kSettings, QStringLiteral("System"), QString());
    script.FDefaultUser = profile.ReadString(kSettings, QStringLiteral("User"), QString());
    const QString security = profile.ReadString(kSettings, kSecurity, QString()).trimmed().toLower();
    script.FSecurity = security.isEmpty() ? QStringLiteral("none") : security;
    const QString protocol = profile.ReadString(kSettings, kProtocol, QString()).trimmed().toLower();
    script.FProtocol = protocol.isEmpty() ? QStringLiteral("ftp") : protocol;
    script.FIdentity = profile.ReadString(kSettings, kIdentity, QString()).trimmed();
    script.FPassive = ReadInteger(profile, kSettings, kPassive, 0) != 0;
    script.FRetries = qMax(0, ReadInteger(profile, kSettings, kRetries, 0));
    script.FRetryDelay = qMax(0, ReadInteger(profile, kSettings, kRetryDelay, TFTPset::DefaultRetryDelay));
}

// An entry with fewer than two items reads with the missing items empty.
// Every listed key has a value here, so the profile functions' fallback for a
// listed key without one ("error,error") never comes into play.
void TScriptFileFormat::ReadParameters(const TProfileFile& profile, TFTPset& script)
{
    script.FParameters.clear();
    profile.ForEachEntry(kParameters, [&script](QStringView key, QStringView value) {
        const QStringList items = FromCommaText(value);
        TParameter record;
        record.FName = key.toString();
        record.FPrompt = TrimControl(items.value(0));
        record.FValue = TrimControl(WithoutEmptyMarker(items.value(1)));
        record.FBrowse = TrimControl(WithoutEmptyMarker(items.value(2)));
        script.FParameters.append(TFTPset::TParameterEntry{record.FName, record});
    });
}

// Key names carry no meaning here: lines are taken in file order.
void TScriptFileFormat::ReadComments(const TProfileFile& profile, TFTPset& script)
{
    script.FComments.clear();
    profile.ForEachEntry(kComments, [&script](QStringView, QStringView value) {
        script.FComments.append(value.toString());
    });
}

// Version 0 files predate per-command flags: the whole value is the command,
// up to a NUL, where comma text (and so the saved command) ends too.
void TScriptFileFormat::ReadCommands(const TProfileFile& profile, int version, TFTPset& script)
{
    script.FCommands.clear();
    script.FIgnoreErrorFlags.clear();
    const QString defaultFlag = script.DefaultFlag();
    profile.ForEachEntry(kCommands, [&](QStringView, QStringView value) {
        if (version == 0) {
            const qsizetype nul = value.indexOf(QChar(0));
            script.FCommands.append((nul < 0 ? value : value.left(nul)).toString());
            script.FIgnoreErrorFlags.append(defaultFlag);
            return;
        }
        TCommaTextReader items(value);
        script.FCommands.append(items.Next());
        script.FIgnoreErrorFlags.append(items.AtEnd() ? defaultFlag : SharedIgnoreFlag(items.Next()));
    });
}

void TScriptFileFormat::Write(const TFTPset& script, TProfileFile& profile)
{
    WriteComments(script, profile);
    WriteParameters(script, profile);
    WriteCommands(script, profile);
    WriteSettings(script, profile);
}

void TScriptFileFormat::WriteComments(const TFTPset& script, TProfileFile& profile)
{
    profile.EraseSection(kComments);
    for (qsizetype i = 0; i < script.FComments.size(); ++i)
        profile.WriteString(kComments, QString::number(i), script.FComments[i]);
}

void TScriptFileFormat::WriteParameters(const TFTPset& script, TProfileFile& profile)
{
    profile.EraseSection(kParameters);
    for (const TFTPset::TParameterEntry& entry : script.FParameters) {
        const TParameter& record = entry.Record;
        const QString items = ToCommaText(
            {record.FPrompt, EmptyAsMarker(record.FValue), EmptyAsMarker(record.FBrowse)});
        profile.WriteString(kParameters, record.FName, u'"' + items + u'"');
    }
}

void TScriptFileFormat::WriteCommands(const TFTPset& script, TProfileFile& profile)
{
    profile.EraseSection(kCommands);
    // The flag as what it means: an empty flag read from a file counts as set
    // but would be written as nothing, which reads as the script's default.
    for (qsizetype i = 0; i < script.FCommands.size(); ++i) {
        const QString flag = IgnoreFlag(IgnoreFlagIsSet(script.FIgnoreErrorFlags[i]));
        profile.WriteString(kCommands, QString::number(i), ToCommaText({script.FCommands[i], flag}));
    }
}

void TScriptFileFormat::WriteSettings(const TFTPset& script, TProfileFile& profile)
{
    profile.WriteString(kSettings, QStringLiteral("System"), script.FDefaultHost);
    profile.WriteString(kSettings, QStringLiteral("User"), script.FDefaultUser);
    profile.WriteString(kSettings, QStringLiteral("Version"), QStringLiteral("1"));
    profile.WriteString(kSettings, QStringLiteral("IgnoreErrors"),
                        IgnoreFlag(script.FIgnoreErrors));
    // Only what differs from the default, so that older versions read the
    // file as it was; a key already in the file is kept up to date.
    if (script.FSecurity != QLatin1String("none") || HasKey(profile, kSettings, kSecurity))
        profile.WriteString(kSettings, kSecurity, script.FSecurity);
    if (script.FProtocol != QLatin1String("ftp") || HasKey(profile, kSettings, kProtocol))
        profile.WriteString(kSettings, kProtocol, script.FProtocol);
    if (!script.FIdentity.isEmpty() || HasKey(profile, kSettings, kIdentity))
        profile.WriteString(kSettings, kIdentity, script.FIdentity);
    if (script.FPassive || HasKey(profile, kSettings, kPassive))
        profile.WriteString(kSettings, kPassive, script.FPassive ? QStringLiteral("1") : QStringLiteral("0"));
    if (script.FRetries != 0 || HasKey(profile, kSettings, kRetries))
        profile.WriteString(kSettings, kRetries, QString::number(script.FRetries));
    if (script.FRetryDelay != TFTPset::DefaultRetryDelay || HasKey(profile, kSettings, kRetryDelay))
        profile.WriteString(kSettings, kRetryDelay, QString::number(script.FRetryDelay));
}
