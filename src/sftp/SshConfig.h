#pragma once

// What an OpenSSH client configuration (~/.ssh/config) says about a host:
// HostName, Port, User and IdentityFile, as ssh takes them.
//
// - A "Host" line's patterns (HostPatterns) decide whether the lines after
//   it apply; lines before the first "Host" apply to every host. "Match"
//   blocks are not evaluated: their lines never apply.
// - The first value given for a keyword wins; IdentityFile collects every
//   one. Keywords are matched in any letter case, "Keyword=value" as well.
// - "~" at the start of IdentityFile is the home folder; %d (home), %h
//   (the host name), %r (the remote user), %u (the local user) and %% are
//   expanded in IdentityFile, %h and %% in HostName.
// - "Include" lines are not followed.

#include <QString>
#include <QStringList>

#include <optional>

struct TSshHostConfig {
    QString HostName;  // empty: the host as given
    std::optional<int> Port;
    QString User;
    QStringList IdentityFiles;
};

// A file that cannot be read says nothing. remoteUser is the user the
// login uses when the file names none (for %r).
TSshHostConfig ReadSshConfig(const QString& file, const QString& host, const QString& remoteUser = {});
