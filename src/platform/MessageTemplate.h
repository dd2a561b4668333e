#pragma once

#include <QString>

#include <initializer_list>

// Message templates with numbered placeholders, filled in by FormatTemplate.
//
// A placeholder is "%" [index ":"] ["-"] [width] type:
//  - type "s" inserts text, "d" a whole number (either letter case);
//  - "%0:s" takes the argument with index 0; a placeholder without an index
//    takes the argument after the one used last, so "%0s failed for %1s."
//    inserts the first argument, then the second;
//  - width is a minimum: a shorter value is padded with blanks on the left
//    ("%2d" of 4 gives " 4"), or on the right after "-"; a longer value is
//    inserted whole;
//  - "%%" stands for one "%".
// A placeholder that is malformed, has no argument or an argument of the
// other kind raises Exception "Format '<template>' invalid or incompatible
// with argument": templates are the program's own, so that is a programming
// error, not a user's.

// One argument: text or a whole number.
class TTemplateArg {
public:
    TTemplateArg(const QString& text) : FText(text) {}
    TTemplateArg(const char* text) : FText(QString::fromUtf8(text)) {}
    TTemplateArg(qint64 number) : FNumber(number), FIsNumber(true) {}
    TTemplateArg(int number) : FNumber(number), FIsNumber(true) {}

    bool IsNumber() const { return FIsNumber; }
    const QString& Text() const { return FText; }
    qint64 Number() const { return FNumber; }

private:
    QString FText;
    qint64 FNumber = 0;
    bool FIsNumber = false;
};

QString FormatTemplate(const QString& pattern, std::initializer_list<TTemplateArg> args);
