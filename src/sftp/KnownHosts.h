#pragma once

// Host keys and the known_hosts file of OpenSSH.
//
// A host is named in known_hosts as ssh names it: "host" on port 22,
// "[host]:port" on any other. A line names hosts in plain patterns (with
// "*", "?" and "!" for not) or hashed ("|1|salt|HMAC-SHA1 of the name");
// "@revoked" marks a key no host may show, "@cert-authority" lines are of
// no use here and skipped. A key is given as the server sent it: its blob in
// the SSH wire format.

#include <QByteArray>
#include <QString>

enum class THostKeyCheck {
    Known,    // a line for this host holds this very key
    Unknown,  // no line for this host holds a key of this type
    Changed,  // a line for this host holds another key of this type, or the key is revoked
};

// "ssh-ed25519", "ecdsa-sha2-nistp256", ...; empty when the blob is not a key.
QString HostKeyType(const QByteArray& blob);
// "SHA256:" and the unpadded base64 of the blob's SHA-256, as ssh-keygen -l prints it.
QString HostKeyFingerprint(const QByteArray& blob);
// The name a host has in known_hosts.
QString KnownHostName(const QString& host, int port);

// A file that cannot be read is one without lines: every key is unknown.
THostKeyCheck CheckKnownHost(const QString& file, const QString& host, int port, const QByteArray& blob);
// Appends a line for the host and key, its name hashed when asked (as
// HashKnownHosts does), making the file (mode 600) and its folder (700)
// when missing. Raises ESftpError (LocalFile) when it cannot.
void AddKnownHost(const QString& file, const QString& host, int port, const QByteArray& blob, bool hashed);
