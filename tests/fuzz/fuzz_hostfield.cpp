// The Host field and its URLs. What parses names a host, a port in range,
// a TLS wish and a protocol the run knows; user and folder carry no control
// character; the host and port written back as a field read the same.

#include "FuzzInput.h"

#include "platform/Exception.h"
#include "run/HostField.h"

namespace {

// What would break a command line or a log line: C0 controls and DEL.
bool HasControl(const QString& text)
{
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(InputBytes(data, size));
    THostField field;
    try {
        field = THostField::Parse(text);
    } catch (const Exception&) {
        FUZZ_CHECK(!InFirstFolder(TFTPset(), text));
        return 0;
    }
    FUZZ_CHECK(!field.Host.isEmpty() && field.Host == field.Host.trimmed() && !HasControl(field.Host));
    FUZZ_CHECK(field.Port >= 0 && field.Port <= 65535);
    FUZZ_CHECK(field.Security.isEmpty() || field.Security == QLatin1String("implicit")
               || field.Security == QLatin1String("explicit"));
    FUZZ_CHECK(field.Protocol.isEmpty() || field.Protocol == QLatin1String("sftp"));
    // SFTP has no TLS of its own to ask for.
    FUZZ_CHECK(field.Protocol.isEmpty() || field.Security.isEmpty());
    FUZZ_CHECK(!HasControl(field.User) && !HasControl(field.Folder));
    FUZZ_CHECK(field.Folder.size() <= 1 || !field.Folder.endsWith(QLatin1Char('/')));

    const std::optional<TFTPset> script = InFirstFolder(TFTPset(), text);
    FUZZ_CHECK(bool(script) == !field.Folder.isEmpty());
    if (script)
        FUZZ_CHECK(script->CommandCount() == 1 && script->GetCommand(0) == QStringLiteral("CWD ") + field.Folder);

    QString again = field.Host.contains(QLatin1Char(':')) ? QLatin1Char('[') + field.Host + QLatin1Char(']') : field.Host;
    if (field.Port != 0)
        again += QLatin1Char(':') + QString::number(field.Port);
    if (!field.Host.contains(QLatin1Char('[')) && !field.Host.contains(QLatin1Char(']'))
        && !field.Host.contains(QStringLiteral("://"))) {
        THostField reread;
        try {
            reread = THostField::Parse(again);
        } catch (const Exception&) {
            FUZZ_CHECK(!"a parsed host and port do not parse again");
        }
        FUZZ_CHECK(reread.Host == field.Host && reread.Port == field.Port);
    }
    return 0;
}
