#pragma once

#include <QStringList>

class TRegistryX;

// The scripts opened or saved last, the latest first, each once (the same
// file by its absolute path), at most Capacity. Kept in the settings under
// "Recent" as the values "File1" to "File8".
class TRecentScripts {
public:
    static constexpr int Capacity = 8;

    const QStringList& Files() const { return FFiles; }
    // Puts path first, dropping an older entry of it and the oldest beyond
    // Capacity.
    void Add(const QString& path);
    void Remove(const QString& path);

    // The registry's base path is set.
    void Read(TRegistryX& registry);
    void Write(TRegistryX& registry) const;

private:
    QStringList FFiles;
};
