#pragma once

#include "script/FTPclass.h"

#include <QString>

#include <optional>

// The Host field of a run: "host" or "host:port". The port follows the last
// colon of a name or IPv4 address; an IPv6 literal is written in brackets,
// with or without a port ("[::1]:2121", "[::1]"). A text with several colons
// and no brackets is taken as a bare IPv6 literal without a port. Blanks
// around the text, and around the host name in it, are ignored.
//
// The field may also be a URL as curl and lftp users write them:
// "ftp://[user@]host[:port][/folder]"; "ftps://" asks for implicit TLS,
// "ftpes://" for explicit TLS (plain "ftp://" asks for nothing, so the
// script's own Security stays); "sftp://" asks for SFTP. The user and the folder are percent-decoded;
// the folder is the path after the host's "/" ("ftp://h/pub" gives "pub",
// "ftp://h//pub" and "ftp://h/%2Fpub" give "/pub"), without a trailing "/".
struct THostField {
    QString Host;
    int Port = 0;        // 0: none given, the component's default applies
    QString Security;    // "implicit", "explicit"; empty: none asked for
    QString Protocol;    // "sftp"; empty: none asked for
    QString User;        // empty: none given
    QString Folder;      // empty: none given

    // Raises Exception with a message naming the text when it has no host
    // name, an unclosed bracket, or a port that is not a number from 1 to
    // 65535, or a control character in its host name; and for a URL of
    // another scheme, a URL with a password (the message does not repeat the
    // text then) or with a control character in its user or folder.
    static THostField Parse(const QString& text);
};

// The script as a run on that Host field carries it out when the field is a
// URL with a folder: "CWD <folder>" (never ignored) before the script's
// commands. None when the field names no folder or cannot be parsed: the
// script runs as it is.
std::optional<TFTPset> InFirstFolder(const TFTPset& script, const QString& hostField);
