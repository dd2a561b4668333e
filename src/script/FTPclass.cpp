/*
 * Holds the script document: comment and command lists, an ignore-error flag kept beside each
 * command, parameter entries and connection settings, plus expansion and analysis of command
 * lines. Loading and saving go through ReadTextFile, TProfileFile and TScriptFileFormat, and
 * saving rereads the file first so the sections the script does not own are rewritten unchanged.
 * Any change to a parameter or to the file name drops the cached expander, and Expander rebuilds
 * it on the next expansion. Most setters set FModified; loading and a successful save clear it.
 */
#include "script/FTPclass.h"

#include "platform/Exception.h"
#include "script/ControlChars.h"
#include "script/IgnoreFlag.h"
#include "script/Placeholders.h"
#include "script/ProfileFile.h"
#include "script/ScriptFileFormat.h"
#include "script/TextFile.h"

namespace {

// Replaces the item at index, or appends when index is at or beyond the count.
void SetOrAppend(QStringList& list, int index, const QString& item)
{
    // An index past the count still appends at the end, so the item lands at the count, not at the
    // index: SetComment(5, x) on two comments stores x at index 2.
    if (index < list.size())
        list[index] = item;
    else
        list.append(item);
}

struct TKeyword {
    QStringView Text;
    TCommandKind Kind;
};

// Each keyword keeps its trailing space, so "PUTS a", or a bare "PUT" at the end of a line, is a
// server command.
constexpr TKeyword kKeywords[] = {
    {u"PUT ", ckPut}, {u"GET ", ckGet}, {u"LCD ", ckLcd}, {u"LCMD ", ckLcmd}, {u"MIRROR ", ckMirror},
};

bool StartsWithKeyword(QStringView line, QStringView keyword)
{
    if (line.size() < keyword.size())
        return false;
    for (qsizetype i = 0; i < keyword.size(); ++i) {
        // Keywords are stored in upper case, and the line's character is compared after UpperUnit,
        // so "put " and "Put " match too.
        if (UpperUnit(line[i]) != keyword[i])
            return false;
    }
    return true;
}

// A name of more than two characters wrapped in double quotes loses them.
QString Unquoted(const QString& name)
{
    // A name of exactly two quotes stays as it is. The inner text is trimmed, so a quoted " a b "
    // becomes "a b".
    if (name.size() > 2 && name.startsWith(u'"') && name.endsWith(u'"'))
        return TrimControl(QStringView(name).sliced(1, name.size() - 2));
    return name;
}

// Passes after the first only meet placeholders formed where a value meets
// its neighbours; allow one per name and one to confirm that none is left.
int ExpansionPassLimit(int names) { return names + 2; }

} // namespace

TFTPset::TFTPset() = default;
TFTPset::~TFTPset() = default;

void TFTPset::MarkModified() { FModified = true; }

void TFTPset::CheckIndex(int index, qsizetype count) const
{
    // The message reports only the index; count just sets the upper bound.
    if (index < 0 || index >= count)
        throw Exception(QStringLiteral("List index out of bounds (%1)").arg(index));
}

void TFTPset::CheckNotNegative(int index) const
{
    // A count of 0 makes CheckIndex throw for any negative index, so both checks raise the same
    // message.
    if (index < 0)
        CheckIndex(index, 0);
}

// ---- Document and file ----

QString TFTPset::GetFileName() const { return FFileName; }

void TFTPset::SetFileName(const QString& path)
{
    FFileName = path;
    // The file name is the source of the built-in fileflr value, so the cached expander would
    // otherwise expand to the old folder.
    ForgetExpander();
    MarkModified();
}

bool TFTPset::IsModified() const { return FModified; }

bool TFTPset::LoadFromFile()
{
    if (FFileName.isEmpty())
        return false;
    const TTextFileContent content = ReadTextFile(FFileName);
    TScriptFileFormat::Read(TProfileFile(content.Text), *this);
    ForgetExpander();
    FModified = false;
    return true;
}

bool TFTPset::SaveToFile()
{
    if (FFileName.isEmpty())
        return false;
    // Other sections of the file must survive, so a file that exists but
    // cannot be read is not overwritten.
    const TTextFileContent content = ReadTextFile(FFileName);
    // Only an unreadable file stops the save. The profile is built from the existing text, so
    // Write replaces only the script's sections.
    if (content.Status == TTextFileStatus::Unreadable)
        throw Exception(QStringLiteral("Unable to write to %1").arg(FFileName));
    TProfileFile profile(content.Text);
    TScriptFileFormat::Write(*this, profile);
    ReplaceTextFile(FFileName, profile.ToText());
    // The mark is cleared only after ReplaceTextFile returns; if it throws, the document stays
    // modified.
    FModified = false;
    return true;
}

QString TFTPset::GetDefaultHost() const { return FDefaultHost; }

void TFTPset::SetDefaultHost(const QString& host)
{
    FDefaultHost = host;
    MarkModified();
}

QString TFTPset::GetDefaultUser() const { return FDefaultUser; }

QString TFTPset::GetProtocol() const { return FProtocol; }

void TFTPset::SetProtocol(const QString& protocol)
{
    // Blank input falls back to "ftp"; "  SFTP " is stored as "sftp".
    FProtocol = protocol.trimmed().isEmpty() ? QStringLiteral("ftp") : protocol.trimmed().toLower();
    MarkModified();
}

QString TFTPset::GetIdentity() const { return FIdentity; }

void TFTPset::SetIdentity(const QString& file)
{
    FIdentity = file.trimmed();
    MarkModified();
}

QString TFTPset::GetSecurity() const { return FSecurity; }

void TFTPset::SetSecurity(const QString& security)
{
    FSecurity = security.trimmed().isEmpty() ? QStringLiteral("none") : security.trimmed().toLower();
    MarkModified();
}

bool TFTPset::GetPassive() const { return FPassive; }

void TFTPset::ApplyNewScriptDefaults()
{
    // There is no MarkModified call, so a new script does not start out modified.
    FPassive = true;
}

void TFTPset::SetPassive(bool passive)
{
    FPassive = passive;
    MarkModified();
}

int TFTPset::GetRetries() const { return FRetries; }

void TFTPset::SetRetries(int retries)
{
    // Negative counts are stored as 0: SetRetries(-3) gives 0.
    FRetries = qMax(0, retries);
    MarkModified();
}

int TFTPset::GetRetryDelay() const { return FRetryDelay; }

void TFTPset::SetRetryDelay(int seconds)
{
    FRetryDelay = qMax(0, seconds);
    MarkModified();
}

void TFTPset::SetDefaultUser(const QString& user)
{
    FDefaultUser = user;
    MarkModified();
}

// ---- Comments ----

int TFTPset::CommentCount() const { return FComments.size(); }

QString TFTPset::GetComment(int index) const
{
    CheckNotNegative(index);
    // QStringList::value returns an empty string for an index at or beyond the count.
    return FComments.value(index);
}

void TFTPset::SetComment(int index, const QString& text)
{
    CheckNotNegative(index);
    SetOrAppend(FComments, index, text);
    MarkModified();
}

void TFTPset::DeleteComment(int index)
{
    CheckNotNegative(index);
    // An index beyond the count removes nothing but still marks the document modified.
    if (index < FComments.size())
        FComments.removeAt(index);
    MarkModified();
}

// ---- Parameters ----

int TFTPset::ParameterCount() const { return FParameters.size(); }

const TParameter& TFTPset::ParameterAt(int index) const
{
    CheckIndex(index, FParameters.size());
    return FParameters[index].Record;
}

QString TFTPset::GetParameterName(int index) const
{
    CheckIndex(index, FParameters.size());
    return FParameters[index].Name;
}

QString TFTPset::GetParameterPrompt(int index) const { return ParameterAt(index).FPrompt; }
QString TFTPset::GetParameterValue(int index) const { return ParameterAt(index).FValue; }
QString TFTPset::GetParameterBrowse(int index) const { return ParameterAt(index).FBrowse; }

void TFTPset::SetParameter(const QString& name, const QString& prompt, const QString& value,
                           const QString& browse)
{
    // The match ignores letter case, so "Host" followed by "HOST" updates one entry instead of
    // adding a second.
    auto entry = std::find_if(FParameters.begin(), FParameters.end(), [&name](const auto& e) {
        return e.Name.compare(name, Qt::CaseInsensitive) == 0;
    });
    if (entry == FParameters.end()) {
        FParameters.append(TParameterEntry{name, {}});
        entry = FParameters.end() - 1;
    }
    // The list entry keeps the letter case it was added with; the record
    // takes the case given last, and saving writes the record's name.
    entry->Record = TParameter{name, prompt, value, browse};
    // The parameter's value feeds the cached expander, so the cache must be rebuilt.
    ForgetExpander();
    MarkModified();
}

void TFTPset::SetParameterValue(int index, const QString& value)
{
    CheckIndex(index, FParameters.size());
    // There is no MarkModified call: a value typed for a run does not make the script need saving.
    FParameters[index].Record.FValue = value;
    ForgetExpander();
}

void TFTPset::DeleteParameter(int index)
{
    CheckIndex(index, FParameters.size());
    FParameters.removeAt(index);
    ForgetExpander();
    MarkModified();
}

// ---- Commands ----

int TFTPset::CommandCount() const { return FCommands.size(); }

QString TFTPset::GetCommand(int index) const
{
    CheckNotNegative(index);
    return FCommands.value(index);
}

bool TFTPset::GetIgnoreError(int index) const
{
    CheckNotNegative(index);
    // The bound check makes a command without a stored flag read as false.
    return index < FIgnoreErrorFlags.size() && IgnoreFlagIsSet(FIgnoreErrorFlags[index]);
}

QString TFTPset::GetExpandedCommand(int index, bool* complete) const
{
    CheckNotNegative(index);
    // complete is set to true first, so ExpandParameters only has to clear it on failure.
    if (complete)
        *complete = true;
    return index < FCommands.size() ? ExpandParameters(FCommands[index], complete) : QString();
}

void TFTPset::SetCommand(int index, const QString& text, bool ignoreError)
{
    CheckNotNegative(index);
    SetOrAppend(FCommands, index, text);
    // The flag is written at the same index as the command, keeping the two lists side by side.
    SetOrAppend(FIgnoreErrorFlags, index, IgnoreFlag(ignoreError));
    MarkModified();
}

void TFTPset::DeleteCommand(int index)
{
    CheckNotNegative(index);
    if (index < FCommands.size()) {
        FCommands.removeAt(index);
        // The flag is removed together with its command so later commands keep their own flags.
        FIgnoreErrorFlags.removeAt(index);
    }
    MarkModified();
}

QString TFTPset::DefaultFlag() const { return IgnoreFlag(FIgnoreErrors); }

// ---- Built-in parameters and expansion ----

int TFTPset::BuiltInParameterCount() const { return 1; }

QString TFTPset::BuiltInParameterName(int index) const
{
    return index == 0 ? QStringLiteral("fileflr") : QString();
}

QString TFTPset::BuiltInParameterPrompt(int index) const
{
    return index == 0 ? QStringLiteral("Folder of current script file") : QString();
}

QString TFTPset::BuiltInParameterValue(int index) const
{
    return index == 0 ? FileFolder() : QString();
}

QString TFTPset::FileFolder() const
{
    // Only '/' separates folders: "C:/x/a.ftp" gives "C:/x/", and a name without '/' gives
    // lastIndexOf -1, then left(0), which is empty.
    return FFileName.left(FFileName.lastIndexOf(u'/') + 1);
}

QString TFTPset::ReplacePlaceholder(const QString& text, const QString& name,
                                    const QString& value) const
{
    TPlaceholderExpander expander;
    expander.Add(name, value);
    // One name gives a limit of 3 passes.
    return expander.Expand(text, ExpansionPassLimit(1));
}

QString TFTPset::ExpandParameters(const QString& text, bool* complete) const
{
    // For example, two script parameters plus the built-in give a limit of 5 passes.
    return Expander().Expand(text, ExpansionPassLimit(ParameterCount() + BuiltInParameterCount()),
                             complete);
}

// Built once for all commands of a run; every change of a parameter or of
// the file name (the built-in's value) drops it.
const TPlaceholderExpander& TFTPset::Expander() const
{
    // FExpander is mutable so this const method can build the cache; it is held as a pointer to
    // const and is changed only by being reset.
    if (!FExpander) {
        auto expander = std::make_shared<TPlaceholderExpander>();
        // Entries use the list's Name, which keeps the letter case of the first SetParameter, and
        // are added before the built-in.
        for (const TParameterEntry& entry : FParameters)
            expander->Add(entry.Name, entry.Record.FValue);
        for (int i = 0; i < BuiltInParameterCount(); ++i)
            expander->Add(BuiltInParameterName(i), BuiltInParameterValue(i));
        FExpander = std::move(expander);
    }
    return *FExpander;
}

void TFTPset::ForgetExpander() { FExpander.reset(); }

// ---- Command analysis ----

TCommandKind TFTPset::GetCommandKind(const QString& line) const
{
    // Leading characters of codes 0..32 are dropped before the keywords are compared.
    const QString start = TrimControlLeft(line);
    for (const TKeyword& keyword : kKeywords) {
        if (StartsWithKeyword(start, keyword.Text))
            return keyword.Kind;
    }
    // A line that matches no keyword, including an empty one, counts as a server command.
    return ckServer;
}

QString TFTPset::GetCommandArgument(const QString& line) const
{
    const QString start = TrimControlLeft(line);
    for (const TKeyword& keyword : kKeywords) {
        if (StartsWithKeyword(start, keyword.Text))
            return TrimControl(QStringView(start).sliced(keyword.Text.size()));
    }
    return QString();
}

void TFTPset::SplitTransferNames(const QString& line, QString& first, QString& second) const
{
    first.clear();
    second.clear();
    const QString argument = GetCommandArgument(line);
    const qsizetype open = argument.indexOf(u'"');
    // With no quote, the line splits at its first space: "a.txt b.txt" gives "a.txt" and "b.txt".
    // A single name returns both empty.
    if (open < 0) {
        const qsizetype space = argument.indexOf(u' ');
        if (space < 0)
            return;
        first = TrimControl(QStringView(argument).left(space));
        second = TrimControl(QStringView(argument).sliced(space));
    } else {
        const qsizetype close = argument.indexOf(u'"', open + 1);
        // An opening quote with no closing quote returns both names empty.
        if (close < 0)
            return;
        const QStringView quoted = QStringView(argument).sliced(open + 1, close - open - 1);
        // With the quote first, for "my file.txt" remote.txt the closing quote is at 12, so the
        // second name starts at 14, "remote.txt".
        if (open == 0) {
            first = quoted.toString();
            // The one character after the closing quote separates the names.
            second = TrimControlLeft(QStringView(argument).sliced(qMin(close + 2, argument.size())));
        } else {
            // For local.txt "remote file", open is 10 and left(9) gives "local.txt". Any text
            // after the closing quote is ignored.
            first = TrimControl(QStringView(argument).left(open - 1));
            second = TrimControl(quoted);
        }
    }
    // This unwraps a second name that was itself quoted: "a" "b c" yields a second name of "b c".
    first = Unquoted(first);
    second = Unquoted(second);
}
