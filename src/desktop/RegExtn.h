#pragma once

#include "platform/Exception.h"

#include <QString>

// Registration of a file extension with the freedesktop.org desktop, so that
// opening such a file in the file manager starts a program with it.
//
// A file type is named by its display text ("Tallowby FTP command script");
// its slug ("tallowby-ftp-command-script") names the MIME type
// "application/x-<slug>" and the files written. The parts, each written only
// when missing and never changed once there:
//   - the extension: the shared-mime-info package
//     $XDG_DATA_HOME/mime/packages/<ext>-extension.xml with the glob "*<ext>"
//     for the type; written only while the MIME database knows no type for
//     the extension;
//   - the file type: the package <slug>.xml with the type and its comment;
//   - the verb's command: the desktop entry
//     $XDG_DATA_HOME/applications/<slug>-<verb>.desktop, whose Exec is the
//     command, by default "<executable>" %f;
//   - the default application of the type in $XDG_CONFIG_HOME/mimeapps.list:
//     a line for the type in [Default Applications] and one in [Added
//     Associations], each added only when the type has no line in that
//     section; the rest of the file is kept byte for byte;
//   - with an icon file, the package <slug>-icon.xml naming it as the type's
//     icon (the icon index has no freedesktop.org meaning and is ignored).
// update-mime-database and update-desktop-database then run over the user's
// folders when they are installed, each waited for at most ten seconds.
// The folders follow the XDG rules of platform/XdgFolders.h: a relative path
// in an XDG variable counts as unset.
//
// An extension is normalised first: a "." is put in front unless it begins
// with its first "." ("ftp" and ".ftp" are the same; "a.ftp" becomes
// ".a.ftp").
class TRegisterExtensions {
public:
    // True when the MIME database, user's first and then the system's
    // ($XDG_DATA_HOME, then each of $XDG_DATA_DIRS), maps "*<ext>" to a type.
    // Never raises: unreadable glob files count as no mapping.
    bool IsRegistered(const QString& extension) const;

    // Writes the missing parts for exeName. An empty command asks for the
    // default one; a given command is written as the desktop entry's Exec
    // unchanged. Raises ERegisterError when a file cannot be written or
    // mimeapps.list cannot be read, or when an update tool fails; the parts
    // written before stay.
    void RegisterExtension(const QString& exeName, const QString& extension, const QString& fileType,
                           const QString& verb, const QString& command, const QString& iconFile,
                           int iconIndex);

    static QString NormalisedExtension(const QString& extension);
    // "application/x-" followed by the slug of fileType.
    static QString MimeTypeOf(const QString& fileType);
    // The default command for exeName, quoted for a desktop entry's Exec.
    static QString DefaultCommand(const QString& exeName);
};

class ERegisterError : public Exception {
public:
    using Exception::Exception;
};
