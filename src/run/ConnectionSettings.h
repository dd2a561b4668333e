#pragma once

// The connection settings of a run: the script's own (Security, Passive,
// Retries, RetryDelay), with what the front end says over them (the command
// line's --active, --passive, --tls, --retry, --retry-delay, and the
// certificates it trusts).

#include "session/RemoteSession.h"
#include "run/RetryPolicy.h"

#include <QString>
#include <QStringList>
#include <optional>

class TFTPset;

struct TConnectionOverrides {
    std::optional<bool> Passive;
    QString Security;  // empty: the script's
    QString CaFile;
    QStringList TrustedFingerprints;
    std::optional<int> Retries;
    std::optional<int> RetryDelaySeconds;
    QString Protocol;  // empty: the Host field's, else the script's
    QString Identity;  // empty: the script's
};

// "none", "explicit" or "implicit" (any letter case); raises Exception with
// a message naming the text otherwise: an unknown word never means clear text.
TSecurity ParseSecurity(const QString& text);

// "ftp" or "sftp" (any letter case); raises Exception with a message naming
// the text otherwise.
TProtocol ParseProtocol(const QString& text);
// Sets Passive, Security, CaFile, TrustedFingerprints and Identity of a
// session's settings.
void ApplyConnectionSettings(TSessionSettings& settings, const TFTPset& script, const TConnectionOverrides& overrides);

// The retries of a run: the overrides' where given, else the script's.
TRetrySettings RetrySettingsOf(const TFTPset& script, const TConnectionOverrides& overrides);
