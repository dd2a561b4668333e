// ~/.netrc text: the entry found for a machine and login. Input: text NUL
// machine NUL login.

#include "FuzzInput.h"

#include "cli/Netrc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QStringList fields = InputFields(data, size);
    const QString text = fields.value(0);
    const QString machine = fields.value(1);
    const QString login = fields.value(2);

    const std::optional<TNetrcEntry> entry = FindNetrcEntry(text, machine, login);
    if (!entry)
        return 0;
    // A value comes out of the text: never longer than it.
    FUZZ_CHECK(entry->Login.size() <= text.size() && entry->Password.size() <= text.size());
    FUZZ_CHECK(login.isEmpty() || entry->Login.isEmpty() || entry->Login == login);
    // Asking again for the login found finds an entry with that login.
    if (!entry->Login.isEmpty()) {
        const std::optional<TNetrcEntry> again = FindNetrcEntry(text, machine, entry->Login);
        FUZZ_CHECK(again && again->Login == entry->Login);
    }
    return 0;
}
