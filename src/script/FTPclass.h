#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class TPlaceholderExpander;

// The script document: comments, parameters, commands with their
// ignore-error flags, default host and user, read from and written to a
// script file (.ftp), plus the expansion and analysis of command lines.
//
// Indexes are zero-based. Comment and command getters return an empty string
// (GetIgnoreError: false) for an index at or beyond the count; their setters
// append there. Parameter operations require 0 <= index < ParameterCount().
// A negative index, and a parameter index out of range, raise Exception
// "List index out of bounds (N)".
//
// Every setter except SetParameterValue marks the document modified;
// LoadFromFile and a successful SaveToFile clear the mark.

enum TCommandKind { ckPut = 0, ckGet = 1, ckLcd = 2, ckLcmd = 3, ckServer = 4, ckMirror = 5 };

class TParameter {
public:
    QString FName, FPrompt, FValue, FBrowse;
};

class TFTPset {
public:
    static constexpr int DefaultRetryDelay = 5;

    TFTPset();
    ~TFTPset();

    QString GetFileName() const;
    void SetFileName(const QString& path);
    bool IsModified() const;

    // Returns false, changing nothing, when the document has no file name.
    // Otherwise replaces the whole document by the file's content and returns
    // true. A missing or unreadable file, or one without the script's
    // sections, gives an empty document. Never raises for bad file content.
    bool LoadFromFile();

    // Returns false, writing nothing, when the document has no file name.
    // Otherwise rewrites the script's sections of the file, keeping every
    // other section and key, replacing the file in one step, and returns
    // true. Raises Exception "Unable to write to <path>" when the file
    // cannot be read or replaced; the file and the modified mark then stay
    // as they were.
    bool SaveToFile();

    QString GetDefaultHost() const;
    void SetDefaultHost(const QString& host);
    QString GetDefaultUser() const;
    void SetDefaultUser(const QString& user);
    // The connection's protection as the script names it: "none" (also when
    // the script names none), "explicit", "implicit", or whatever else the
    // file holds (lower case), which a run refuses.
    QString GetSecurity() const;
    void SetSecurity(const QString& security);
    // The protocol: "ftp" (also when the script names none), "sftp", or
    // whatever else the file holds (lower case), which a run refuses.
    QString GetProtocol() const;
    void SetProtocol(const QString& protocol);
    // The key file of an SFTP login; empty: the user's usual keys.
    QString GetIdentity() const;
    void SetIdentity(const QString& file);
    // The data connection mode: passive (the client connects) or active.
    bool GetPassive() const;
    void SetPassive(bool passive);
    // Bounded retries (see the run's RetryPolicy.h): how often a command
    // is tried again, at most, and the first wait in seconds. Negative
    // values read as 0.
    int GetRetries() const;
    void SetRetries(int retries);
    int GetRetryDelay() const;
    void SetRetryDelay(int seconds);
    // What a script made with New starts with (passive mode, which works
    // behind firewalls and NAT), without marking the document modified.
    void ApplyNewScriptDefaults();

    int CommentCount() const;
    QString GetComment(int index) const;
    void SetComment(int index, const QString& text);
    void DeleteComment(int index);

    int ParameterCount() const;
    QString GetParameterName(int index) const;
    QString GetParameterPrompt(int index) const;
    QString GetParameterValue(int index) const;
    QString GetParameterBrowse(int index) const;
    // Updates the parameter whose name matches without regard to letter case
    // (taking the new name's letter case), or appends a new one.
    void SetParameter(const QString& name, const QString& prompt, const QString& value,
                      const QString& browse);
    // Stores a value typed for a run; does not mark the document modified.
    void SetParameterValue(int index, const QString& value);
    void DeleteParameter(int index);

    int CommandCount() const;
    QString GetCommand(int index) const;
    bool GetIgnoreError(int index) const;
    // The expanded command; complete (when given) becomes false when the
    // expansion could not finish, and the command comes back unexpanded.
    QString GetExpandedCommand(int index, bool* complete = nullptr) const;
    void SetCommand(int index, const QString& text, bool ignoreError);
    void DeleteCommand(int index);

    // The one built-in parameter, index 0: "fileflr", the folder of the file
    // name including its final "/" (empty without a folder). Other indexes
    // give empty strings.
    int BuiltInParameterCount() const;
    QString BuiltInParameterName(int index) const;
    QString BuiltInParameterPrompt(int index) const;
    QString BuiltInParameterValue(int index) const;

    // The text with every "%%name%%" (any letter case) replaced by value;
    // the text as given when value names itself.
    QString ReplacePlaceholder(const QString& text, const QString& name,
                               const QString& value) const;
    // The text with the script's parameters, then the built-in, expanded
    // until no placeholder of theirs is left, in time linear in the result
    // (TPlaceholderExpander). A value may bring in further placeholders; a
    // chain of any length through the parameters is expanded fully. Always
    // returns: when the expansion cannot finish (a value naming itself,
    // directly or through others, or a text that grows by more than
    // TPlaceholderExpander::MaxGrowth on the way), the text comes back as given and
    // complete (when given) becomes false.
    QString ExpandParameters(const QString& text, bool* complete = nullptr) const;

    // The kind of a line by its first word: "PUT ", "GET ", "LCD ", "LCMD "
    // in any letter case after leading characters of codes 0..32; anything
    // else is a server command.
    TCommandKind GetCommandKind(const QString& line) const;
    // The argument text of a PUT, GET, LCD or LCMD line: what follows the
    // keyword and its space, trimmed. Empty for a server command.
    QString GetCommandArgument(const QString& line) const;
    // The two file names of a PUT or GET line (PUT: local, remote; GET:
    // remote, local). Names holding blanks are written in double quotes.
    // A line with one unquoted name gives two empty names.
    void SplitTransferNames(const QString& line, QString& first, QString& second) const;

private:
    struct TParameterEntry {
        QString Name;
        TParameter Record;
    };

    void MarkModified();
    const TPlaceholderExpander& Expander() const;
    void ForgetExpander();
    void CheckIndex(int index, qsizetype count) const;
    void CheckNotNegative(int index) const;
    const TParameter& ParameterAt(int index) const;
    QString DefaultFlag() const;
    QString FileFolder() const;

    QString FFileName;
    QStringList FComments;
    QStringList FCommands;
    QStringList FIgnoreErrorFlags;
    QList<TParameterEntry> FParameters;
    bool FModified = false;
    QString FDefaultHost;
    QString FDefaultUser;
    QString FSecurity = QStringLiteral("none");
    QString FProtocol = QStringLiteral("ftp");
    QString FIdentity;
    bool FPassive = false;
    int FRetries = 0;
    int FRetryDelay = DefaultRetryDelay;
    bool FIgnoreErrors = true;
    mutable std::shared_ptr<const TPlaceholderExpander> FExpander;

    friend class TScriptFileFormat;
};
