/*
 * Reads and writes settings in the registry below a base path. Each call opens one key and closes
 * it again through a scoped closer, so an exception from a read or write still releases the key.
 * The typed reads share ReadValueDef, which gives the caller's default for a missing key or value,
 * while the writes create the key they need. A window rectangle is kept as one comma-separated
 * string value. GetCommonFolder reads with a fresh instance rooted at the local machine.
 */
#include "desktop/regextd.h"

#include "script/CommaText.h"

#include <QWidget>

namespace {

const QString FormLocationName = QStringLiteral("FormLocation");
const QChar Backslash = QLatin1Char('\\');

// Closes the key when a read or write leaves early, also by an exception.
class TKeyCloser {
public:
    // Holds only a reference and must be made after the key is opened, since its destructor closes
    // whatever key is open.
    explicit TKeyCloser(TRegistry& registry) : FRegistry(registry) {}
    ~TKeyCloser() { FRegistry.CloseKey(); }
    TKeyCloser(const TKeyCloser&) = delete;
    TKeyCloser& operator=(const TKeyCloser&) = delete;

private:
    TRegistry& FRegistry;
};

// ReadFormLocation passes indexes 0 to 3, so a short list raises instead of giving a zero.
int ItemAsInteger(const QStringList& items, int index)
{
    if (index >= items.size())
        throw Exception(QStringLiteral("List index out of bounds (%1)").arg(index));
    bool ok = false;
    const int value = items[index].toInt(&ok, 10);
    if (!ok)
        throw Exception(QStringLiteral("'%1' is not a valid integer value").arg(items[index]));
    return value;
}

} // namespace

TRegistryX::TRegistryX() : FBasePath(Backslash) {}

// For example "Software\App" becomes "Software\App\" and then "\Software\App\"; a lone "\" stays
// as it is.
void TRegistryX::SetBasePath(const QString& path)
{
    QString base = path.isEmpty() ? QString(Backslash) : path;
    if (!base.endsWith(Backslash))
        base += Backslash;
    if (!base.startsWith(Backslash))
        base.prepend(Backslash);
    FBasePath = base;
}

QString TRegistryX::FullKey(const QString& section) const
{
    // Drops one leading backslash so the join does not double it: base "\App\" and section
    // "\Window" give "\App\Window".
    return FBasePath + (section.startsWith(Backslash) ? section.mid(1) : section);
}

bool TRegistryX::ReadBoolDef(const QString& section, const QString& name, bool def)
{
    return ReadIntegerDef(section, name, def ? 1 : 0) != 0;
}

template <typename T>
T TRegistryX::ReadValueDef(const QString& section, const QString& name, const T& def,
                           const std::function<T(const QString&)>& read)
{
    SetAccess(KEY_READ);
    const QString key = FullKey(section);
    // Checking KeyExists first keeps a read from creating the key; the closer is made only after a
    // successful open, so a failed open closes nothing.
    if (!KeyExists(key) || !OpenKeyReadOnly(key))
        return def;
    TKeyCloser closer(*this);
    return ValueExists(name) ? read(name) : def;
}

int TRegistryX::ReadIntegerDef(const QString& section, const QString& name, int def)
{
    return ReadValueDef<int>(section, name, def, [this](const QString& value) { return ReadInteger(value); });
}

QString TRegistryX::ReadStringDef(const QString& section, const QString& name, const QString& def)
{
    return ReadValueDef<QString>(section, name, def, [this](const QString& value) { return ReadString(value); });
}

void TRegistryX::WriteIntegerTo(const QString& section, const QString& name, int value)
{
    SetAccess(KEY_WRITE);
    // The second argument lets OpenKey create a missing key.
    if (!OpenKey(FullKey(section), true))
        return;
    TKeyCloser closer(*this);
    WriteInteger(name, value);
}

void TRegistryX::WriteStringTo(const QString& section, const QString& name, const QString& value)
{
    SetAccess(KEY_WRITE);
    if (!OpenKey(FullKey(section), true))
        return;
    TKeyCloser closer(*this);
    WriteString(name, value);
}

void TRegistryX::WriteFormLocation(const QString& section, const TFormRect& r)
{
    WriteStringTo(section, FormLocationName,
                  QStringLiteral("%1,%2,%3,%4").arg(r.Top).arg(r.Left).arg(r.Right).arg(r.Bottom));
}

void TRegistryX::SaveFormLocation(const QString& section, const QWidget& form)
{
    WriteFormLocation(section, TFormRect{form.x(), form.y(), form.x() + form.width(),
                                         form.y() + form.height()});
}

TFormRect TRegistryX::ReadFormLocation(const QString& section)
{
    // With no stored value, the default parses to an all-zero rectangle.
    const QStringList items = FromCommaText(ReadStringDef(section, FormLocationName,
                                                          QStringLiteral("0,0,0,0")));
    TFormRect r;
    r.Top = ItemAsInteger(items, 0);
    r.Left = ItemAsInteger(items, 1);
    r.Right = ItemAsInteger(items, 2);
    r.Bottom = ItemAsInteger(items, 3);
    return r;
}

void TRegistryX::RestoreFormLocation(const QString& section, QWidget& form)
{
    TFormRect r = ReadFormLocation(section);
    // Stored "10,20,20,300" gives Top 10, Left 20, Right 20 and Bottom 300, so the width becomes
    // the window's own and the height 290.
    if (r.Top == r.Bottom)
        r.Bottom = r.Top + form.height();
    if (r.Left == r.Right)
        r.Right = r.Left + form.width();
    form.resize(r.Right - r.Left, r.Bottom - r.Top);
}

QString GetCommonFolder(const QString& name)
{
    TRegistryX registry;
    registry.SetRootKey(TRootKey::LocalMachine);
    return registry.ReadStringDef(QStringLiteral("\\SOFTWARE\\Tallowby Utilities Pty Ltd\\Common\\Paths"),
                                  name, QString());
}
