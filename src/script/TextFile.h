#pragma once

#include "platform/RegularFile.h"

#include <QByteArray>
#include <QString>

// Reading and writing whole script files as text.
//
// Files are read as UTF-8 when the bytes are valid UTF-8 (a leading byte order
// mark is dropped), otherwise as Windows-1252, so scripts saved by older 8-bit
// tools still load. Files are written as UTF-8 without a byte order mark; line
// ends are the caller's business.

// Decodes file bytes by the rule above. Never fails: every byte sequence is
// valid Windows-1252.
QString DecodeScriptText(const QByteArray& bytes);

// Decodes bytes as Windows-1252. The five bytes that code page leaves undefined
// map to the control characters of the same number.
QString DecodeWindows1252(const QByteArray& bytes);

using TTextFileStatus = TFileReadStatus;

// Far beyond any script; keeps a stray huge file from exhausting memory.
constexpr qint64 kMaxTextFileSize = 256 * 1024 * 1024;

struct TTextFileContent {
    TTextFileStatus Status = TTextFileStatus::Missing;
    QString Text;   // empty unless Status is Read
};

// Reads and decodes the file at path. Missing: no such file. Unreadable: the
// path exists but is no regular file (a folder, a pipe, ...), cannot be read,
// or is larger than kMaxTextFileSize.
TTextFileContent ReadTextFile(const QString& path);

// Replaces the file at path by text encoded as UTF-8, in one step: the bytes
// go to a temporary file in the same folder, which is then renamed over the
// old one. On any failure the old file stays as it was and Exception
// "Unable to write to <path>" is raised. Only when the folder does not let a
// new file be created there, a writable file is rewritten in place instead
// (keeping its owner and hard links); a failure while writing then raises the
// same exception but may leave the file cut short.
void ReplaceTextFile(const QString& path, const QString& text);
