/*
 * Implements TRegistry over one registry export file per root key, which LoadStore reads and
 * SaveStore writes on every call rather than keeping it cached. Opening a key only records its
 * full path in FCurrentPath, along with a read-only flag taken from FAccess. The value methods
 * then reload the file and look the value up under that path. Writes go through WriteValue, which
 * loads the file, edits it with TRegFile::SetValue and saves it whole.
 */
#include "platform/Registry.h"

#include "platform/RegFile.h"
#include "platform/RegularFile.h"
#include "platform/XdgFolders.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>

namespace {

const QString CompanyFolder = QStringLiteral("Tallowby Utilities Pty Ltd");
// These are the access bits checked against FAccess. KEY_READ (0x20019) has neither bit, so a key
// opened under it is read-only and cannot be created; KEY_WRITE and KEY_ALL_ACCESS have both.
constexpr quint32 KeySetValue = 0x0002;
constexpr quint32 KeyCreateSubKey = 0x0004;

using TStoreStatus = TFileReadStatus;

struct TStore {
    TStoreStatus Status = TStoreStatus::Missing;
    TRegFile File;
    bool Utf16 = false;   // written back the way it was read
};

QString RootName(TRootKey root)
{
    return root == TRootKey::CurrentUser ? QStringLiteral("HKEY_CURRENT_USER")
                                         : QStringLiteral("HKEY_LOCAL_MACHINE");
}

QString DecodeStore(const QByteArray& bytes, bool& utf16)
{
    // A UTF-16LE byte order mark selects UTF-16. Otherwise a UTF-8 mark is skipped, and text that
    // is not valid UTF-8 is read as Latin-1. Only the UTF-16 choice is remembered, so every other
    // file is written back as UTF-8 without a mark.
    utf16 = bytes.startsWith("\xFF\xFE");
    if (utf16)
        return QStringDecoder(QStringDecoder::Utf16LE)(bytes.mid(2));
    const QByteArray body = bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes;
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8(body);
    return utf8.hasError() ? QString::fromLatin1(body) : text;
}

QByteArray EncodeStore(const QString& text, bool utf16)
{
    if (!utf16)
        return text.toUtf8();
    return QByteArray("\xFF\xFE") + QByteArray(QStringEncoder(QStringEncoder::Utf16LE)(text));
}

TStore LoadStore(const QString& path)
{
    TStore store;
    const TFileBytes content = ReadRegularFile(path);
    store.Status = content.Status;
    if (content.Status == TFileReadStatus::Read)
        store.File = TRegFile::Parse(DecodeStore(content.Bytes, store.Utf16));
    return store;
}

bool SaveStore(const QString& path, const TStore& store)
{
    // An unreadable file is never overwritten. The folder is created first, and QSaveFile replaces
    // the file only on commit, so a failed write leaves the old file in place.
    if (store.Status == TStoreStatus::Unreadable || !QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(EncodeStore(store.File.ToText(), store.Utf16));
    return file.commit();
}

QString TrimKey(const QString& key)
{
    qsizetype first = 0, last = key.size();
    while (first < last && key[first] == QLatin1Char('\\'))
        ++first;
    while (last > first && key[last - 1] == QLatin1Char('\\'))
        --last;
    return key.mid(first, last - first);
}

ERegistryException RegistryError(const char* text, const QString& name)
{
    return ERegistryException(QString::fromLatin1(text).arg(name));
}

} // namespace

TRegistry::TRegistry() = default;

TRegistry::~TRegistry()
{
    CloseKey();
}

void TRegistry::SetRootKey(TRootKey root)
{
    CloseKey();
    FRootKey = root;
}

QString TRegistry::StoreFile(TRootKey root)
{
    if (root == TRootKey::CurrentUser)
        return XdgConfigHome() + QLatin1Char('/') + CompanyFolder + QStringLiteral("/user.reg");
    // The first config dir that already holds the file wins; when none has it, the path in the
    // first dir is used.
    const QStringList dirs = XdgConfigDirs();
    for (const QString& dir : dirs) {
        const QString file = dir + QLatin1Char('/') + CompanyFolder + QStringLiteral("/machine.reg");
        if (QFileInfo::exists(file))
            return file;
    }
    return dirs.first() + QLatin1Char('/') + CompanyFolder + QStringLiteral("/machine.reg");
}

QString TRegistry::FullPath(const QString& key) const
{
    // Only backslashes are trimmed, and an empty key names the root itself: "\Software\" under
    // CurrentUser gives "HKEY_CURRENT_USER\Software".
    const QString trimmed = TrimKey(key);
    return trimmed.isEmpty() ? RootName(FRootKey) : RootName(FRootKey) + QLatin1Char('\\') + trimmed;
}

bool TRegistry::KeyExists(const QString& key) const
{
    // The root always exists, even without a store file.
    if (TrimKey(key).isEmpty())
        return true;
    const TStore store = LoadStore(StoreFile(FRootKey));
    return store.Status == TStoreStatus::Read && store.File.HasKey(FullPath(key));
}

bool TRegistry::OpenKey(const QString& key, bool canCreate)
{
    CloseKey();
    const QString path = FullPath(key);
    const QString file = StoreFile(FRootKey);
    TStore store = LoadStore(file);
    // A missing file is treated as empty, so its keys can still be created; only an unreadable
    // file fails here.
    if (store.Status == TStoreStatus::Unreadable)
        return false;
    const bool exists = TrimKey(key).isEmpty() || store.File.HasKey(path);
    if (!exists) {
        // Creation needs both canCreate and the create bit. The new key is saved at once, so a
        // failed save fails the open.
        if (!canCreate || !(FAccess & KeyCreateSubKey))
            return false;
        store.File.AddKey(path);
        if (!SaveStore(file, store))
            return false;
    }
    FCurrentPath = path;
    // The key is read-only when FAccess lacks the set-value bit.
    FReadOnly = !(FAccess & KeySetValue);
    return true;
}

bool TRegistry::OpenKeyReadOnly(const QString& key)
{
    CloseKey();
    if (!KeyExists(key))
        return false;
    FCurrentPath = FullPath(key);
    FReadOnly = true;
    return true;
}

void TRegistry::CloseKey()
{
    FCurrentPath.clear();
    FReadOnly = false;
}

bool TRegistry::ValueExists(const QString& name) const
{
    if (FCurrentPath.isEmpty())
        return false;
    // A deletion line or unreadable data counts as no value.
    return LoadStore(StoreFile(FRootKey)).File.Value(FCurrentPath, name).has_value();
}

QStringList TRegistry::GetValueNames() const
{
    if (FCurrentPath.isEmpty())
        return {};
    return LoadStore(StoreFile(FRootKey)).File.ValueNames(FCurrentPath);
}

QString TRegistry::ReadString(const QString& name) const
{
    if (FCurrentPath.isEmpty())
        return {};
    const std::optional<TRegValue> value = LoadStore(StoreFile(FRootKey)).File.Value(FCurrentPath, name);
    if (!value)
        return {};
    // Only string types are accepted: a DWord or Other value that is present throws, whereas a
    // missing one returns "".
    if (value->Type != TRegValueType::String && value->Type != TRegValueType::ExpandString)
        throw RegistryError("Invalid data type for '%1'", name);
    return value->Text;
}

int TRegistry::ReadInteger(const QString& name) const
{
    std::optional<TRegValue> value;
    if (!FCurrentPath.isEmpty())
        value = LoadStore(StoreFile(FRootKey)).File.Value(FCurrentPath, name);
    if (!value)
        throw RegistryError("Failed to get data for '%1'", name);
    if (value->Type != TRegValueType::DWord)
        throw RegistryError("Invalid data type for '%1'", name);
    // Reinterprets the 32 bits as signed, so 0xFFFFFFFF reads as -1.
    return int(qint32(value->Number));
}

bool TRegistry::ReadBool(const QString& name) const
{
    return ReadInteger(name) != 0;
}

void TRegistry::WriteString(const QString& name, const QString& value)
{
    WriteValue(name, TRegValue{TRegValueType::String, value, 0});
}

void TRegistry::WriteInteger(const QString& name, int value)
{
    // A negative value is stored as its 32-bit pattern: -1 is written as "dword:ffffffff".
    WriteValue(name, TRegValue{TRegValueType::DWord, {}, quint32(value)});
}

void TRegistry::WriteValue(const QString& name, const TRegValue& value)
{
    // Throws when no key is open or the key was opened read-only.
    if (FCurrentPath.isEmpty() || FReadOnly)
        throw RegistryError("Failed to set data for '%1'", name);
    const QString file = StoreFile(FRootKey);
    TStore store = LoadStore(file);
    // SetValue lists the key again if it has gone from the file since OpenKey. Each write rereads
    // and rewrites the whole file.
    store.File.SetValue(FCurrentPath, name, value);
    if (!SaveStore(file, store))
        throw RegistryError("Failed to set data for '%1'", name);
}
