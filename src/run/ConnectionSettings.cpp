/*
 * Turns the script's connection fields and the front end's overrides into session and retry
 * settings. Each override wins where given: an optional when it holds a value, a string when it is
 * not empty.
 */
#include "run/ConnectionSettings.h"

#include "platform/Exception.h"
#include "script/FTPclass.h"

TSecurity ParseSecurity(const QString& text)
{
    // Surrounding blanks and letter case are ignored: " Explicit " gives Explicit.
    const QString word = text.trimmed().toLower();
    if (word == QLatin1String("none"))
        return TSecurity::None;
    if (word == QLatin1String("explicit"))
        return TSecurity::Explicit;
    if (word == QLatin1String("implicit"))
        return TSecurity::Implicit;
    throw Exception(QStringLiteral("The security setting \"%1\" is not one of none, explicit or implicit").arg(text));
}

TProtocol ParseProtocol(const QString& text)
{
    const QString word = text.trimmed().toLower();
    if (word == QLatin1String("ftp"))
        return TProtocol::Ftp;
    if (word == QLatin1String("sftp"))
        return TProtocol::Sftp;
    throw Exception(QStringLiteral("The protocol \"%1\" is not one of ftp or sftp").arg(text));
}

void ApplyConnectionSettings(TSessionSettings& settings, const TFTPset& script, const TConnectionOverrides& overrides)
{
    settings.Passive = overrides.Passive.value_or(script.GetPassive());
    // Only the chosen text is parsed, so an unknown word in it raises Exception here; there is no
    // fallback to the other text.
    settings.Security = ParseSecurity(overrides.Security.isEmpty() ? script.GetSecurity() : overrides.Security);
    // CaFile and TrustedFingerprints come only from the overrides, even when they are empty.
    settings.CaFile = overrides.CaFile;
    settings.TrustedFingerprints = overrides.TrustedFingerprints;
    settings.Identity = overrides.Identity.isEmpty() ? script.GetIdentity() : overrides.Identity;
}

TRetrySettings RetrySettingsOf(const TFTPset& script, const TConnectionOverrides& overrides)
{
    TRetrySettings settings;
    settings.Retries = overrides.Retries.value_or(script.GetRetries());
    settings.DelaySeconds = overrides.RetryDelaySeconds.value_or(script.GetRetryDelay());
    return settings;
}
