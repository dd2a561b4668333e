#pragma once

// What a run of a script would do, found without connecting (--check): each
// command expanded with the script's parameter values, its kind, and a
// warning for what would go wrong or go to the server unintended:
//  - a placeholder that names no parameter (it stays as written);
//  - an expansion that cannot finish (a value that names itself);
//  - a PUT or GET line with one name;
//  - an LCMD line that a parameter's value reaches (there or through other
//    values) holding characters the shell acts on ($ ` ; | & ' " < > or a
//    line break), once per such parameter: the line runs through /bin/sh -c;
//  - a PUT whose local file does not exist (no match for a pattern; a name
//    with a set is one file when a file of exactly that name exists), a
//    GET whose local folder does not exist (the folder of its local name,
//    or that name for a pattern), or an LCD to a missing folder, following
//    the LCD lines from startFolder;
//  - no host (host empty).

#include <QString>
#include <QStringList>

class TFTPset;

struct TScriptCheck {
    QStringList Lines;   // the report, line by line
    int Warnings = 0;
};

TScriptCheck CheckScript(const TFTPset& script, const QString& host, const QString& startFolder);
