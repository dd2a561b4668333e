#pragma once

#include "platform/Registry.h"

#include <functional>

class QWidget;

// A window rectangle as the settings store it: Right and Bottom lie one past
// the last column and row, so Right - Left is the width.
struct TFormRect {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
    friend bool operator==(const TFormRect&, const TFormRect&) = default;
};

// The settings layer: each operation names a section (a key below the base
// path) and one value, opens the key, reads or writes that value and closes
// the key again. Reads never fail for a missing key or value: they return the
// caller's default. A value of another type than the one read raises
// ERegistryException "Invalid data type for '<name>'", which callers report.
// A key that can be neither opened nor created for writing is skipped
// silently; a failed write into an open key raises "Failed to set data for
// '<name>'".
class TRegistryX : public TRegistry {
public:
    TRegistryX();   // base path "\"

    // Always begins and ends with "\".
    QString BasePath() const { return FBasePath; }
    // "" gives "\"; otherwise a missing trailing, then a missing leading "\"
    // is added.
    void SetBasePath(const QString& path);
    // The base path followed by section, without a leading "\" of its own.
    QString FullKey(const QString& section) const;

    bool ReadBoolDef(const QString& section, const QString& name, bool def);
    int ReadIntegerDef(const QString& section, const QString& name, int def);
    QString ReadStringDef(const QString& section, const QString& name, const QString& def);
    void WriteIntegerTo(const QString& section, const QString& name, int value);
    void WriteStringTo(const QString& section, const QString& name, const QString& value);

    // The value "FormLocation" of section, as "Top,Left,Right,Bottom".
    void WriteFormLocation(const QString& section, const TFormRect& r);
    // Stores the window's position and size as (x, y, x + width, y + height).
    void SaveFormLocation(const QString& section, const QWidget& form);
    // Reads "FormLocation" (default "0,0,0,0") as comma text. Raises Exception
    // "List index out of bounds (<i>)" when it has fewer than four items and
    // "'<item>' is not a valid integer value" for an item that is no decimal
    // integer; items past the fourth are ignored.
    TFormRect ReadFormLocation(const QString& section);
    // Gives the window the stored size, keeping its position; a stored width
    // or height of 0 keeps the window's own.
    void RestoreFormLocation(const QString& section, QWidget& form);

private:
    // Opens section to read, reads name with read and closes the key again;
    // def when the key or the value is missing.
    template <typename T>
    T ReadValueDef(const QString& section, const QString& name, const T& def,
                   const std::function<T(const QString&)>& read);

    QString FBasePath;
};

// The machine-wide folder stored as the value name below
// "\SOFTWARE\Tallowby Utilities Pty Ltd\Common\Paths"; empty when none is.
QString GetCommonFolder(const QString& name);
