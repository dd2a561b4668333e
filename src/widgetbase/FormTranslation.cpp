/*
 * Holds the global translator pointer and passes each window's translation to it.
 */
#include "widgetbase/FormTranslation.h"

TFormTranslator* LanguageDLLWrapper = nullptr;

void TranslateForm(QWidget& form)
{
    if (LanguageDLLWrapper)
        LanguageDLLWrapper->TranslateForm(form);
}
