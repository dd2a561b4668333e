#pragma once

#include "platform/Exception.h"

#include <QByteArray>
#include <QString>
#include <optional>

// The version block of an executable: the ELF64 (little-endian) section
// ".vellomat_version", put there at build time (see VersionBlock.cpp.in).
//
// The block is UTF-8 text up to its first zero byte, one value per line:
//     <path>=<value>
// where a path reads like "\StringFileInfo\0C0904E4\ProductName" (a string
// table named by language and code page, then the key) or
// "\VarFileInfo\Translation", whose value lists language and code page
// pairs as eight hexadecimal digits each ("0C0904E4"), blank-separated.
// Paths are matched without regard to case; a value ends at its line's end.
class EVerInfoError : public Exception {
public:
    using Exception::Exception;
};

enum TVerInfoKey {
    viCompanyName,
    viComments,
    viFileDescription,
    viFileVersion,
    viInternalName,
    viLegalCopyright,
    viLegalTrademarks,
    viOriginalFilename,
    viProductVersion,
    viProductName,
    viAuthor
};

class TVerInfo {
public:
    // Reads the block of fileName. A file that is missing, not an ELF64
    // file, or without the section (or with a malformed section table) has
    // no block: with raiseIfMissing that raises EVerInfoError "File not found
    // or unaccessable.", otherwise every value is empty. A section that lies
    // outside the file raises "Cannot obtain version info.".
    TVerInfo(const QString& fileName, bool raiseIfMissing);

    // The key's value in the first string table of the translation table;
    // without a translation table, in table 040904E4. Empty when there is no
    // such value; never raises.
    QString GetValue(TVerInfoKey key) const;

    static QString KeyText(TVerInfoKey key);

private:
    struct TTranslation {
        quint16 Language;
        quint16 CodePage;
    };

    std::optional<QString> Query(const QString& path) const;
    bool HasTable(const QString& path) const;

    qint64 FSize = 0;
    QByteArray FBuffer;
    bool FNotFound = false;
    bool FNoTranslation = false;
    std::optional<TTranslation> FTranslation;
};
