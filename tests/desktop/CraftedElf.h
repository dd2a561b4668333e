#pragma once

// Little-endian ELF64 files made by the tests, holding a version block of
// their choice.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtEndian>

// Offsets of a crafted file's parts: the ELF header, three section headers
// (none, names, version block), the names, then the block.
inline constexpr int TableAt = 64;
inline constexpr int NamesAt = TableAt + 3 * 64;
inline const QByteArray Names("\0.shstrtab\0.vellomat_version\0", 29);
inline constexpr int BlockAt = NamesAt + 29;

template <class T>
inline void Put(QByteArray& bytes, int at, T value)
{
    qToLittleEndian(value, bytes.data() + at);
}

inline void PutSection(QByteArray& elf, int index, quint32 name, quint64 offset, quint64 size)
{
    const int at = TableAt + index * 64;
    Put<quint32>(elf, at, name);
    Put<quint32>(elf, at + 4, 1);   // program data
    Put<quint64>(elf, at + 0x18, offset);
    Put<quint64>(elf, at + 0x20, size);
}

// A little-endian ELF64 file holding block in ".vellomat_version".
inline QByteArray CraftElf(const QString& block)
{
    const QByteArray data = block.toUtf8() + '\0';
    QByteArray elf(BlockAt, '\0');
    elf.replace(0, 6, "\x7f" "ELF\x02\x01");
    Put<quint64>(elf, 0x28, TableAt);
    Put<quint16>(elf, 0x3A, 64);
    Put<quint16>(elf, 0x3C, 3);
    Put<quint16>(elf, 0x3E, 1);
    PutSection(elf, 1, 1, NamesAt, Names.size());
    PutSection(elf, 2, 11, BlockAt, data.size());
    elf.replace(NamesAt, Names.size(), Names);
    return elf + data;
}

// Writes a crafted file holding block to path.
inline bool WriteElf(const QString& path, const QByteArray& elf)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(elf) == elf.size();
}
