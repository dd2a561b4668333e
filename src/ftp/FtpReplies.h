#pragma once

// Reply rules of the FTP client: which reply numbers fail which step, how a
// command is classified, and where a reply ends.

#include "ftp/FtpClient.h"

inline const QString kConnectionClosedText = QStringLiteral("Connection closed by the server");

// The server closed the control connection where a reply was due.
class EConnectionClosed : public ESockError {
public:
    using ESockError::ESockError;
};

// The server sent more than the client takes: data past the size it
// announced, or a listing past the client's bounds. The message is the
// reason.
class EBeyondBound : public Exception {
public:
    using Exception::Exception;
};

inline bool IsLoginFailure(int reply) { return reply >= 401 && reply <= 599; }
inline bool IsCommandFailure(int reply) { return reply >= 400 && reply <= 599; }
inline bool IsUnsupported(int reply) { return reply >= 500 && reply <= 502; }
inline bool IsQuitFailure(int reply) { return reply >= 301 && reply <= 599; }
inline bool IsPortFailure(int reply) { return reply >= 301 && reply <= 599; }
inline bool IsPasvFailure(int reply) { return reply >= 500; }
inline bool IsFinalReplyFailure(int reply) { return reply >= 400; }
inline bool IsPreliminary(int reply) { return reply >= 100 && reply <= 199; }

// Whether a reply line starts with a reply code: three digits, the first
// of them 1 to 5.
bool HasReplyCode(const QString& replyLine);
// The line without its CR LF.
QString WithoutLineEnd(const QString& line);

// The port of an EPSV reply, "229 Entering Extended Passive Mode (|||6446|)":
// the fourth field between the delimiter that follows "("; 0 when the reply
// has none or it is no port from 1 to 65535.
int ExtendedPassivePort(const QString& reply);
// The port of a PASV reply, "227 Entering Passive Mode (h1,h2,h3,h4,p1,p2)":
// p1 * 256 + p2; 0 when a field is beyond a byte or both are 0. Raises
// Exception when either field is no integer.
int PassivePort(const QString& reply);

// The folder a PWD reply names (257 "/srv/say ""hi""" is the current
// directory): the text from the first double quote to the one that
// closes it, a doubled quote inside standing for one; empty when it names
// none.
QString FolderOfPwdReply(const QString& reply);

// Whether the reply that began with replyLine goes on after lastLine: a
// "xyz-" reply runs to the line that begins with "xyz" followed by anything
// but "-" (a bare "xyz" too); any reply goes on after a line that begins
// with a space or has "-" as its fourth character.
bool ReplyGoesOn(const QString& replyLine, const QString& lastLine);
