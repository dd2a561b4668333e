/*
 * Parses a Host field into host, port, user, folder and the security or protocol a URL scheme asks
 * for. Parse chooses URL or plain address by a "://" in the trimmed text. ParseUrl strips the
 * scheme, user and folder before handing the authority to ParseAddress. Every rejection raises
 * Exception through Reject. InFirstFolder uses the parsed folder to put a CWD before a script's
 * commands.
 */
#include "run/HostField.h"

#include "platform/Exception.h"
#include "platform/MessageTemplate.h"

#include <QByteArray>

#include <algorithm>

namespace {

// The pattern's %0:s takes the whole field text.
[[noreturn]] void Reject(const QString& pattern, const QString& field)
{
    throw Exception(FormatTemplate(pattern, {field}));
}

int PortOf(const QString& digits, const QString& field)
{
    // A limit of five digits keeps toInt from overflowing. "+21", " 21" and "" fail the digit test
    // and become port 0, which is then rejected in the same way as "70000".
    bool allDigits = !digits.isEmpty() && digits.size() <= 5;
    for (QChar c : digits)
        allDigits = allDigits && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    const int port = allDigits ? digits.toInt() : 0;
    if (port < 1 || port > 65535)
        Reject(QStringLiteral("The port in the host \"%0:s\" must be a number from 1 to 65535"), field);
    return port;
}

bool HasControlCharacter(const QString& text)
{
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; });
}

// "host", "host:port", "[v6]:port"; field names the whole text in messages.
void ParseAddress(const QString& address, const QString& field, THostField& result)
{
    QString portText;
    bool hasPort = false;
    if (address.startsWith(QLatin1Char('['))) {
        // The first "]" ends the literal: "[::1]:2121" gives host "::1" and port text "2121",
        // while "[::1]" gives no port.
        const qsizetype close = address.indexOf(QLatin1Char(']'));
        if (close < 0)
            Reject(QStringLiteral("The host \"%0:s\" lacks its closing \"]\""), field);
        result.Host = address.mid(1, close - 1);
        const QString rest = address.mid(close + 1);
        if (!rest.isEmpty() && !rest.startsWith(QLatin1Char(':')))
            Reject(QStringLiteral("Only \":port\" may follow \"]\" in the host \"%0:s\""), field);
        // A lone ":" after "]" sets hasPort with empty port text, which PortOf rejects.
        hasPort = !rest.isEmpty();
        portText = rest.mid(1);
    } else if (address.count(QLatin1Char(':')) == 1) {
        const qsizetype colon = address.indexOf(QLatin1Char(':'));
        result.Host = address.left(colon);
        portText = address.mid(colon + 1);
        hasPort = true;
    } else {
        result.Host = address;
    }
    // Blanks beside the name ("h :21", "[ ::1 ]") are no part of it.
    result.Host = result.Host.trimmed();
    if (result.Host.isEmpty())
        Reject(QStringLiteral("The host \"%0:s\" has no name or address"), field);
    if (HasControlCharacter(result.Host))
        Reject(QStringLiteral("The host \"%0:s\" holds a control character"), field);
    if (hasPort)
        result.Port = PortOf(portText, field);
}

// Both go into command lines: a line end in them would be a command of its own.
QString Decoded(const QString& text, const QString& field)
{
    // A line end written as "%0A" is caught here, after decoding.
    const QString decoded = QString::fromUtf8(QByteArray::fromPercentEncoding(text.toUtf8()));
    if (HasControlCharacter(decoded))
        Reject(QStringLiteral("The host \"%0:s\" holds a control character"), field);
    return decoded;
}

// The URL's scheme as the Security it asks for.
QString SecurityOfScheme(const QString& scheme, const QString& field)
{
    if (scheme.compare(QLatin1String("ftp"), Qt::CaseInsensitive) == 0
        || scheme.compare(QLatin1String("sftp"), Qt::CaseInsensitive) == 0)
        return {};
    if (scheme.compare(QLatin1String("ftps"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("implicit");
    if (scheme.compare(QLatin1String("ftpes"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("explicit");
    Reject(QStringLiteral("The host \"%0:s\" is a URL of another kind than ftp://, ftps://, ftpes:// or sftp://"),
           field);
}

void ParseUrl(const QString& field, qsizetype schemeEnd, THostField& result)
{
    result.Security = SecurityOfScheme(field.left(schemeEnd), field);
    // Only sftp sets Protocol; ftps and ftpes set only Security.
    if (field.left(schemeEnd).compare(QLatin1String("sftp"), Qt::CaseInsensitive) == 0)
        result.Protocol = QStringLiteral("sftp");
    const QString rest = field.mid(schemeEnd + 3);
    const qsizetype slash = rest.indexOf(QLatin1Char('/'));
    QString authority = slash < 0 ? rest : rest.left(slash);
    // The last "@" splits off the user, so a user "a@b" written unescaped still parses.
    const qsizetype at = authority.lastIndexOf(QLatin1Char('@'));
    if (at >= 0) {
        const QString userInfo = authority.left(at);
        // Not repeated in the message: it would show the password.
        if (userInfo.contains(QLatin1Char(':')))
            throw Exception(QStringLiteral("The host holds a password; a password is never taken from there"));
        result.User = Decoded(userInfo, field);
        authority = authority.mid(at + 1);
    }
    ParseAddress(authority, field, result);
    if (slash < 0)
        return;
    QString folder = Decoded(rest.mid(slash + 1), field);
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    result.Folder = folder;
}

} // namespace

THostField THostField::Parse(const QString& text)
{
    const QString field = text.trimmed();
    THostField result;
    // The first "://" decides; a plain "host:21" has none and goes straight to ParseAddress.
    const qsizetype schemeEnd = field.indexOf(QLatin1String("://"));
    if (schemeEnd >= 0)
        ParseUrl(field, schemeEnd, result);
    else
        ParseAddress(field, field, result);
    return result;
}

std::optional<TFTPset> InFirstFolder(const TFTPset& script, const QString& hostField)
{
    QString folder;
    try {
        folder = THostField::Parse(hostField).Folder;
    } catch (const Exception&) {
        return std::nullopt;   // the run tells why when it connects
    }
    if (folder.isEmpty())
        return std::nullopt;
    TFTPset run = script;
    // Each command is set one slot later in the copy, keeping its ignore-error flag, before slot 0
    // is set to the CWD, whose error is not ignored.
    for (int i = script.CommandCount() - 1; i >= 0; --i)
        run.SetCommand(i + 1, script.GetCommand(i), script.GetIgnoreError(i));
    run.SetCommand(0, QStringLiteral("CWD ") + folder, false);
    return run;
}
