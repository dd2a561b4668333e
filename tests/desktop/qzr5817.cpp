// A translation library for the tests. Its language is $QZR5817_LANGUAGE
// ("deu" when unset); it translates a text by putting "de:" in front, cut to
// the 255 characters of a counted string, and leaves an empty text empty.
// Built without an entry point when NO_CURRENT_LANGUAGE or NO_TRANSLATION
// is defined.

#include <cstdlib>
#include <cstring>

namespace {

void StoreCounted(unsigned char* buffer, const char* text, std::size_t length)
{
    if (length > 255)
        length = 255;
    buffer[0] = static_cast<unsigned char>(length);
    std::memcpy(buffer + 1, text, length);
}

} // namespace

extern "C" {

#ifndef NO_CURRENT_LANGUAGE
__attribute__((visibility("default"))) void GetCurrentLanguage(unsigned char* language)
{
    const char* code = std::getenv("QZR5817_LANGUAGE");
    if (!code)
        code = "deu";
    StoreCounted(language, code, std::strlen(code));
}
#endif

#ifndef NO_TRANSLATION
__attribute__((visibility("default"))) void GetTranslation(unsigned char* result, const unsigned char* source)
{
    char text[3 + 255];
    std::size_t length = 0;
    if (source[0] > 0) {
        std::memcpy(text, "de:", 3);
        std::memcpy(text + 3, source + 1, source[0]);
        length = 3 + source[0];
    }
    StoreCounted(result, text, length);
}
#endif
}
