#include "run/HostField.h"

#include "platform/Exception.h"
#include "platform/MessageTemplate.h"

namespace {

[[noreturn]] void Reject(const QString& pattern, const QString& field)
{
    throw Exception(FormatTemplate(pattern, {field}));
}

int PortOf(const QString& digits, const QString& field)
{
    bool allDigits = !digits.isEmpty() && digits.size() <= 5;
    for (QChar c : digits)
        allDigits = allDigits && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    const int port = allDigits ? digits.toInt() : 0;
    if (port < 1 || port > 65535)
        Reject(QStringLiteral("The port in the host \"%0:s\" must be a number from 1 to 65535"), field);
    return port;
}

} // namespace

THostField THostField::Parse(const QString& text)
{
    const QString field = text.trimmed();
    THostField result;
    QString portText;
    bool hasPort = false;
    if (field.startsWith(QLatin1Char('['))) {
        const qsizetype close = field.indexOf(QLatin1Char(']'));
        if (close < 0)
            Reject(QStringLiteral("The host \"%0:s\" lacks its closing \"]\""), field);
        result.Host = field.mid(1, close - 1);
        const QString rest = field.mid(close + 1);
        if (!rest.isEmpty() && !rest.startsWith(QLatin1Char(':')))
            Reject(QStringLiteral("Only \":port\" may follow \"]\" in the host \"%0:s\""), field);
        hasPort = !rest.isEmpty();
        portText = rest.mid(1);
    } else if (field.count(QLatin1Char(':')) == 1) {
        const qsizetype colon = field.indexOf(QLatin1Char(':'));
        result.Host = field.left(colon);
        portText = field.mid(colon + 1);
        hasPort = true;
    } else {
        result.Host = field;
    }
    if (result.Host.trimmed().isEmpty())
        Reject(QStringLiteral("The host \"%0:s\" has no name or address"), field);
    if (hasPort)
        result.Port = PortOf(portText, field);
    return result;
}
