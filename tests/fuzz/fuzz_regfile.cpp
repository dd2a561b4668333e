// The settings file (.reg export format). Its text written back reads the
// same; a value set reads back as set, also after the file is written and
// read again. Input: text NUL key path NUL value name NUL value text.

#include "FuzzInput.h"

#include "platform/RegFile.h"

namespace {

bool SameValue(const std::optional<TRegValue>& a, const std::optional<TRegValue>& b)
{
    if (!a || !b)
        return !a && !b;
    return a->Type == b->Type && a->Text == b->Text && a->Number == b->Number;
}

// Key paths as the program names them: parts of letters, digits and blanks.
bool IsKeyPath(const QString& path)
{
    if (path.isEmpty() || path.trimmed() != path || path.startsWith(QLatin1Char('\\')) || path.endsWith(QLatin1Char('\\'))
        || path.contains(QStringLiteral("\\\\")))
        return false;
    return std::all_of(path.cbegin(), path.cend(), [](QChar c) {
        return c.isLetterOrNumber() || c == QLatin1Char(' ') || c == QLatin1Char('\\') || c == QLatin1Char('_');
    });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QStringList fields = InputFields(data, size);
    const QString text = fields.value(0);
    const QString path = fields.value(1);
    const QString name = fields.value(2);

    TRegFile file = TRegFile::Parse(text);
    const QString written = file.ToText();
    const TRegFile reread = TRegFile::Parse(written);
    FUZZ_CHECK(reread.ToText() == written);
    FUZZ_CHECK(reread.HasKey(path) == file.HasKey(path));
    FUZZ_CHECK(SameValue(reread.Value(path, name), file.Value(path, name)));
    FUZZ_CHECK(reread.ValueNames(path) == file.ValueNames(path));

    // The program writes values of its own names, never one with a line
    // break (which the format cannot hold in a name).
    if (!IsKeyPath(path) || fields.size() < 4 || name.contains(QLatin1Char('\n')) || name.contains(QLatin1Char('\r')))
        return 0;
    TRegValue value;
    value.Text = fields.value(3);
    file.SetValue(path, name, value);
    FUZZ_CHECK(file.HasKey(path));
    FUZZ_CHECK(SameValue(file.Value(path, name), value));
    const TRegFile afterWrite = TRegFile::Parse(file.ToText());
    if (!SameValue(afterWrite.Value(path, name), value)) {
        std::fprintf(stderr, "written:\n%s\n", qPrintable(file.ToText()));
        FUZZ_CHECK(!"a value set does not read back from the file written");
    }
    return 0;
}
