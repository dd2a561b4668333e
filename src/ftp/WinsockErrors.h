#pragma once

// The WinSock error table behind every socket error text, and the POSIX errno
// values it stands in for.

// The description of a WinSock error number ("Connection refused" for 10061),
// or nullptr when the table has no such number. 0 is never found.
const char* WinsockErrorDescription(int error);

#include <QString>

// The system's reason for an error number, without the number: the table's
// text, the system's own text for an errno without a WinSock counterpart
// (20000 + errno), else "Unknown Error No. <n>".
QString SocketErrorDescription(int error);
