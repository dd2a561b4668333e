#pragma once

// ESftpError: how an SFTP operation failed. The kind decides what the caller
// does (try again, ask, give up); the reason is one line as the server or the
// system states it ("No such file", "Permission denied"), the status the SFTP
// status code where the server sent one.

#include "platform/Exception.h"

enum class TSftpErrorKind { Connection, Login, HostKey, Refused, LocalFile, Protocol, TimedOut, Stopped };

class ESftpError : public Exception {
public:
    static constexpr int NoStatus = -1;

    ESftpError(TSftpErrorKind kind, const QString& reason, int status = NoStatus);

    TSftpErrorKind Kind() const { return FKind; }
    int Status() const { return FStatus; }
    const QString& Reason() const { return Message(); }

private:
    TSftpErrorKind FKind;
    int FStatus;
};

// The status's text as SFTP names it ("No such file" for 2); a status
// this version does not know reads "SFTP status N".
QString SftpStatusText(int status);
