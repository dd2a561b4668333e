#include "script/TextFile.h"

#include "platform/Exception.h"

#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>

#include <array>

namespace {

// Windows-1252 differs from Latin-1 only in 0x80..0x9F.
constexpr std::array<char16_t, 32> kWindows1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

QString WriteError(const QString& path)
{
    return QStringLiteral("Unable to write to %1").arg(path);
}

} // namespace

QString DecodeWindows1252(const QByteArray& bytes)
{
    QString text(bytes.size(), Qt::Uninitialized);
    QChar* out = text.data();
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        *out++ = (b >= 0x80 && b <= 0x9F) ? QChar(kWindows1252High[b - 0x80]) : QChar(b);
    }
    return text;
}

QString DecodeScriptText(const QByteArray& bytes)
{
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    return DecodeWindows1252(bytes);
}

TTextFileContent ReadTextFile(const QString& path)
{
    TTextFileContent content;
    const TFileBytes file = ReadRegularFile(path, kMaxTextFileSize);
    content.Status = file.Status;
    if (file.Status == TFileReadStatus::Read)
        content.Text = DecodeScriptText(file.Bytes);
    return content;
}

// Encodes a slice at a time, so a large script never needs a second copy of
// itself in memory; the encoder carries a surrogate pair split between slices.
void ReplaceTextFile(const QString& path, const QString& text)
{
    constexpr qsizetype kSlice = 256 * 1024;
    QSaveFile file(path);
    // A writable script in a folder that takes no new file is written in place.
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly))
        throw Exception(WriteError(path));
    QStringEncoder utf8(QStringConverter::Utf8);
    for (qsizetype at = 0; at < text.size(); at += kSlice) {
        const QByteArray bytes = utf8.encode(QStringView(text).sliced(at, qMin(kSlice, text.size() - at)));
        if (file.write(bytes) != bytes.size())
            throw Exception(WriteError(path));
    }
    if (!file.commit())
        throw Exception(WriteError(path));
}
