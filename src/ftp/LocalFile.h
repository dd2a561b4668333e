#pragma once

// Local files of the transfers: opening, reading and writing them, with the
// file system's failure raised as the general Exception with a clear message.

#include <QFile>

// Opens the file or raises: Cannot open file "<name>". <reason>
void OpenLocalFile(QFile& file, QIODevice::OpenMode mode);
// Reads up to length bytes; 0 at the end of the file.
qint64 ReadLocalFile(QFile& file, char* into, qint64 length);
void WriteLocalFile(QFile& file, const char* bytes, qint64 length);
