// Names out of listing lines (MLSD facts, NLST): a name that passes
// IsPlainFileName stays inside the folder it is put in, whatever the line.
// Input: line NUL folder.

#include "FuzzInput.h"

#include "ftp/ListingNames.h"
#include "run/Wildcards.h"

#include <QDir>
#include <QFile>

namespace {

void CheckName(const QString& name, const QString& line)
{
    FUZZ_CHECK(line.endsWith(name));
    if (!IsPlainFileName(name))
        return;
    const QString inside = QDir::cleanPath(InFolder(QStringLiteral("/srv/in"), name));
    FUZZ_CHECK(inside == QStringLiteral("/srv/in/") + name);
    const QByteArray encoded = QFile::encodeName(name);
    FUZZ_CHECK(!encoded.contains('/') && !encoded.contains('\0') && !encoded.contains('\n'));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QStringList fields = InputFields(data, size);
    const QString line = fields.value(0);
    const QString folder = fields.value(1);

    const QString fact = FileNameOfFactsLine(line);
    if (!fact.isEmpty()) {
        FUZZ_CHECK(line.contains(QLatin1Char(' ')));
        CheckName(fact, line);
    }
    CheckName(NameOfNameLine(line, folder), line);
    return 0;
}
