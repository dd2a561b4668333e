#pragma once

#include "widgetbase/FormTranslation.h"

#include <QLibrary>
#include <QString>
#include <memory>

// The bridge to the optional translation library "qzr5817.so", which the
// program does not contain and does not need.
//
// The library is looked for as "<Language folder>/qzr5817.so", the folder
// being GetCommonFolder("Language") (desktop/regextd.h; an empty one gives
// "/qzr5817.so"), then by its bare name through the system's library search
// (LD_LIBRARY_PATH and the like). It stays loaded for the wrapper's life.
//
// Entry points, plain C functions looked up by exact name; texts are counted
// strings: a 256-byte buffer, byte 0 the length (0 to 255), then that many
// Latin-1 characters (others travel as '?'):
//   void GetCurrentLanguage(unsigned char* language);
//       stores the current language code; English is "enu" in any case.
//   void GetTranslation(unsigned char* result, const unsigned char* source);
//       stores the text to show for source; shown as it comes back.
// "SetFileName", "SetTranslationLanguage", "TranslateComponents",
// "TranslateComponentsByContext", "GetTranslationByContext", "LoadLanguages"
// and "GetDefaultLanguage" are bound when present and never called.
//
// Errors inside the library are not caught; a library that cannot be loaded
// or lacks an entry point is simply not used for it.
class TLanguageDLLWrapper : public TFormTranslator {
public:
    TLanguageDLLWrapper();
    ~TLanguageDLLWrapper() override;
    TLanguageDLLWrapper(const TLanguageDLLWrapper&) = delete;
    TLanguageDLLWrapper& operator=(const TLanguageDLLWrapper&) = delete;

    bool Loaded() const { return FLibrary && FLibrary->isLoaded(); }
    // The full path tried first.
    QString LibraryName() const { return FLibraryName; }

    // "enu" without the entry point; otherwise what the library stores.
    QString GetCurrentLanguage() const;
    // text unchanged without the entry point; otherwise the library's answer
    // for its first 255 characters, which replaces the whole of text.
    QString Translate(const QString& text) const;

    // Nothing when the language is English (any letter case). Otherwise the
    // window's title and then, for each part of the window (depth first, in
    // the order made; Qt's inner "qt_..." parts skipped, their contents not),
    // the first row below whose class the part is (or derives from) names
    // the texts replaced by their translation, in that order. "Hint" is the
    // tool tip; a menu item's hint is its status tip.
    //
    //   QMenuBar (main menu)    each top-level item: text, hint; then each of
    //                           its direct sub-items: text, hint; no deeper
    //   QMenu not shown as a    as the main menu, its own items being the
    //   submenu (popup menu)    top level (submenus go with their menu)
    //   QLabel                  text, hint
    //   QLineEdit               hint only; the typed text stays
    //   plain QWidget or QFrame hint (Qt panels have no caption)
    //   (panel)
    //   QScrollBar              hint
    //   QTreeWidget (list view) hint; each column's header text
    //   QListWidget             hint; each item text
    //   QPlainTextEdit (memo)   hint; the lines joined with the two
    //                           characters "\n" (backslash, n), translated
    //                           as one text, and cut at each "\n" again
    //   QPushButton             text, hint
    //   QToolButton (speed)     text, hint
    //   QRadioButton            text, hint
    //   radio group             no Qt class: a QGroupBox of QRadioButtons,
    //                           translated by their own rows
    //   QCheckBox               text, hint
    //   QGroupBox               title, hint
    //   QStackedWidget          each page's window title (its page name);
    //   (notebook)              no hint
    //   QComboBox               hint; each item text
    //   QTabWidget (pages)      hint; each page's tab text, then tab tip
    //
    // An empty memo and a memo of one empty line look alike in Qt; both end
    // as one empty line. The window keeps no state: translating it again
    // translates the texts it has then.
    void TranslateForm(QWidget& form) const override;

private:
    void Bind();

    std::unique_ptr<QLibrary> FLibrary;
    QString FLibraryName;
    using TGetCurrentLanguage = void (*)(unsigned char*);
    using TGetTranslation = void (*)(unsigned char*, const unsigned char*);
    using TUnused = void (*)();
    TUnused FSetFileName = nullptr;
    TUnused FSetTranslationLanguage = nullptr;
    TUnused FTranslateComponents = nullptr;
    TUnused FTranslateComponentsByContext = nullptr;
    TGetTranslation FGetTranslation = nullptr;
    TUnused FGetTranslationByContext = nullptr;
    TUnused FLoadLanguages = nullptr;
    TGetCurrentLanguage FGetCurrentLanguage = nullptr;
    TUnused FGetDefaultLanguage = nullptr;
};

// The program's one wrapper is made in main() before the application object,
// installed as LanguageDLLWrapper (widgetbase/FormTranslation.h) and freed
// at its end.
