#pragma once

// Where the program finds the files it ships with: beside the program (a
// build tree, or a copy run where it was unpacked), then in the installed
// tree relative to it ("<prefix>/bin/vellomat" reads
// "<prefix>/share/vellomat/").

#include <QIcon>
#include <QString>

// The path of name: the first of "<program folder>/name" and
// "<program folder>/../share/vellomat/name" that exists; the first when
// neither does, so that a message names where it was looked for. The
// program folder is this program's unless given.
QString FindDataFile(const QString& name);
QString FindDataFile(const QString& name, const QString& programFolder);

// The program's icon: "vellomat" of the icon theme, else the installed PNG
// relative to the program, else "vellomat.png" beside it; a null icon when
// none is found.
QIcon ProgramIcon();
