#pragma once

// The WinSock error table behind every socket error text, and the POSIX errno
// values it stands in for.

// The description of a WinSock error number ("Connection refused" for 10061),
// or nullptr when the table has no such number. 0 is never found.
const char* WinsockErrorDescription(int error);
