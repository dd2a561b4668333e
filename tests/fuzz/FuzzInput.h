#pragma once

// What the fuzz targets share: the input as text, taken apart into fields,
// and a property check that aborts, so that libFuzzer keeps the input.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

inline QByteArray InputBytes(const uint8_t* data, size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

// The input as UTF-8 text split at NUL bytes: one field each.
inline QStringList InputFields(const uint8_t* data, size_t size)
{
    return QString::fromUtf8(InputBytes(data, size)).split(QChar(0));
}

// Like assert, but also in optimised builds, and with the reason.
#define FUZZ_CHECK(condition)                                                                   \
    do {                                                                                        \
        if (!(condition)) {                                                                     \
            std::fprintf(stderr, "property failed: %s (%s:%d)\n", #condition, __FILE__, __LINE__); \
            std::abort();                                                                       \
        }                                                                                       \
    } while (false)
