#pragma once

// The kinds of what a run asks of a server, the same for every protocol: a
// script's raw commands are written as FTP commands, and each protocol
// carries out the kind a command is, or says it cannot.

#include <QString>

// The transaction types of the run's messages ("ChangeDir failed for ...").
enum TCmdType : quint8 {
    CtChangeDir = 0,
    CtMakeDir = 1,
    CtDelete = 2,
    CtRemoveDir = 3,
    CtList = 4,
    CtRename = 5,
    CtUploadRestore = 6,
    CtDownloadRestore = 7,
    CtCopyAlt = 8,
    CtCopy = 9,
    CtUploadAppend = 10,
    CtReinitialize = 11,
    CtAllocate = 12,
    CtNList = 13,
    CtDoCommand = 14,
    CtCurrentDir = 15,
};

// The transaction type of a raw command, by its first word (case-sensitive;
// the listing words LIST, MLSD and NLST in any case, since they need a data
// connection whatever their case).
TCmdType ClassifyCommand(const QString& command);

// A raw command as a run hands it to a session, classified once: the line
// exactly as expanded (what an FTP server is sent), its type, its first word
// in capitals and the rest of the line.
struct TServerCommand {
    QString Line;
    TCmdType Type = CtDoCommand;
    QString Word;
    QString Argument;

    static TServerCommand Of(const QString& line);
    bool IsListing() const { return Type == CtList || Type == CtNList; }
};
