#pragma once

class QWidget;

// The hook through which windows show their texts in the user's language,
// so that a window needs no more than this to be translated. The one
// translator (desktop/translate.h) is installed by main() for the program's
// life; windows made while none is installed keep their designed texts.
class TFormTranslator {
public:
    virtual ~TFormTranslator() = default;
    virtual void TranslateForm(QWidget& form) const = 0;
};

// The program's one translator; null before and after (and in tests that
// install none).
extern TFormTranslator* LanguageDLLWrapper;

// What a window calls on its creation: translates form through
// LanguageDLLWrapper, and does nothing when there is none.
void TranslateForm(QWidget& form);
