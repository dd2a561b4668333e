#pragma once

#include "platform/Exception.h"

#include <QString>
#include <QStringList>

// A typed key/value store in the manner of the Windows registry, kept in
// registry export files (see RegFile.h):
//   current user:  $XDG_CONFIG_HOME/Tallowby Utilities Pty Ltd/user.reg
//                  ($XDG_CONFIG_HOME defaults to ~/.config)
//   local machine: <dir>/Tallowby Utilities Pty Ltd/machine.reg for the first
//                  <dir> of $XDG_CONFIG_DIRS (default /etc/xdg) that has one;
//                  writes go to the first <dir>.
//
// Every read or write reads the file afresh; a write replaces the file in one
// step (temporary file, then rename), keeping every line it does not change.
// A file that exists but cannot be read is never written: its keys count as
// missing, and opening a key there for writing fails.
//
// Key names are paths below the root with "\" between the parts; a leading "\"
// is allowed. As in the registry, letter case never matters. Opening a key
// with canCreate creates it at once.

struct TRegValue;

enum class TRootKey { CurrentUser, LocalMachine };

// Access masks of the registry, as the callers set them.
constexpr quint32 KEY_READ = 0x20019;
constexpr quint32 KEY_WRITE = 0x20006;
constexpr quint32 KEY_ALL_ACCESS = 0xF003F;

// Raised for a value of another type than the one read ("Invalid data type for
// '<name>'"), a missing value read as an integer ("Failed to get data for
// '<name>'"), and a write that fails in an open key ("Failed to set data for
// '<name>'").
class ERegistryException : public Exception {
public:
    using Exception::Exception;
};

class TRegistry {
public:
    TRegistry();            // root CurrentUser, access KEY_ALL_ACCESS, no key open
    virtual ~TRegistry();   // closes the open key

    TRegistry(const TRegistry&) = delete;
    TRegistry& operator=(const TRegistry&) = delete;

    TRootKey RootKey() const { return FRootKey; }
    void SetRootKey(TRootKey root);   // closes the open key
    quint32 Access() const { return FAccess; }
    void SetAccess(quint32 access) { FAccess = access; }
    // The open key's path, empty when none is open.
    QString CurrentPath() const { return FCurrentPath; }

    bool KeyExists(const QString& key) const;
    // Opens the key for the current access; with canCreate a missing key is
    // created first. False when the key is missing (and not created) or its
    // file cannot be read or written.
    bool OpenKey(const QString& key, bool canCreate);
    bool OpenKeyReadOnly(const QString& key);
    void CloseKey();

    // The following need an open key; without one they find no value and
    // write nothing.
    bool ValueExists(const QString& name) const;
    QStringList GetValueNames() const;
    QString ReadString(const QString& name) const;   // REG_SZ or REG_EXPAND_SZ; missing: ""
    int ReadInteger(const QString& name) const;      // REG_DWORD only
    bool ReadBool(const QString& name) const;        // ReadInteger != 0
    void WriteString(const QString& name, const QString& value);   // as REG_SZ
    void WriteInteger(const QString& name, int value);             // as REG_DWORD

    // The file that holds the root key's values.
    static QString StoreFile(TRootKey root);

private:
    QString FullPath(const QString& key) const;
    void WriteValue(const QString& name, const TRegValue& value);

    TRootKey FRootKey = TRootKey::CurrentUser;
    quint32 FAccess = KEY_ALL_ACCESS;
    QString FCurrentPath;   // full path, root name included
    bool FReadOnly = false;
};
