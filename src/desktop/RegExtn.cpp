/*
 * Registers a file extension with the freedesktop.org desktop by writing user-level
 * shared-mime-info packages, a desktop entry and mimeapps.list lines, then running the desktop's
 * update tools. Names of the MIME type and the written files all come from one slug of the file
 * type's text, so the parts written at different times agree with each other. Every XML or desktop
 * file is written only when missing, through WriteWhenMissing and WriteNewFile, while AddEntry
 * edits mimeapps.list in place. IsRegistered reads the glob files of the MIME database in each
 * data folder, and RegisterExtension consults it before writing the extension's own package.
 */
#include "desktop/RegExtn.h"

#include "platform/XdgFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QXmlStreamWriter>

#include <algorithm>
#include <functional>

namespace {

// Ten seconds per update tool before it is killed.
constexpr int ToolTimeoutMs = 10000;

// Lower-case letters and digits, every other run of characters one "-".
QString Slug(const QString& text)
{
    // Example: "C++ Source!" gives "c-source": the first "+" adds "-", the second "+" and the
    // blank are skipped as the slug already ends in "-", "!" adds a "-" that the loop below chops
    // off. Characters before the first letter or digit add nothing, and letters outside a to z
    // count as separators.
    QString slug;
    for (const QChar c : text.toLower()) {
        if ((c >= QLatin1Char('a') && c <= QLatin1Char('z')) || c.isDigit())
            slug.append(c);
        else if (!slug.isEmpty() && !slug.endsWith(QLatin1Char('-')))
            slug.append(QLatin1Char('-'));
    }
    while (slug.endsWith(QLatin1Char('-')))
        slug.chop(1);
    return slug;
}

// A glob line of the database: "weight:type:pattern[:flags]" in globs2,
// "type:pattern" in globs. Patterns match without regard to case unless
// flagged "cs".
bool GlobLineMaps(const QString& line, bool weighted, const QString& pattern)
{
    if (line.startsWith(QLatin1Char('#')))
        return false;
    const QStringList fields = line.split(QLatin1Char(':'));
    const int at = weighted ? 2 : 1;
    // Example weighted line "50:text/x-foo:*.ftp:cs" checks type "text/x-foo" and pattern "*.ftp"
    // case-sensitively; unweighted "text/x-foo:*.ftp" reads the pattern from the second field. A
    // line with an empty type field maps nothing.
    if (fields.size() <= at || fields[at - 1].isEmpty())
        return false;
    const bool caseSensitive = weighted && fields.size() > 3 && fields[3].split(QLatin1Char(',')).contains("cs");
    return fields[at].compare(pattern, caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive) == 0;
}

bool GlobsMap(const QString& mimeFolder, const QString& pattern)
{
    // The weighted globs2 file is preferred whenever it exists; the older globs file is only read
    // without it.
    const bool weighted = QFileInfo::exists(mimeFolder + QStringLiteral("/globs2"));
    QFile file(mimeFolder + (weighted ? QStringLiteral("/globs2") : QStringLiteral("/globs")));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    while (!file.atEnd()) {
        if (GlobLineMaps(QString::fromUtf8(file.readLine()).trimmed(), weighted, pattern))
            return true;
    }
    return false;
}

void WriteNewFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    // QSaveFile writes to a temporary file and only replaces the target on commit, so a failed
    // write leaves any earlier file untouched.
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit())
        throw ERegisterError(QStringLiteral("Cannot write \"%1\": %2").arg(path, file.errorString()));
}

void WriteWhenMissing(const QString& path, const std::function<QByteArray()>& content)
{
    // The content is only built when the file is really written.
    if (!QFileInfo::exists(path))
        WriteNewFile(path, content());
}

// A shared-mime-info package with one type: mimeType, then what fill adds.
QByteArray MimePackage(const QString& mimeType, const std::function<void(QXmlStreamWriter&)>& fill)
{
    QByteArray xml;
    QXmlStreamWriter out(&xml);
    out.setAutoFormatting(true);
    out.writeStartDocument();
    out.writeStartElement(QStringLiteral("mime-info"));
    out.writeDefaultNamespace(QStringLiteral("http://www.freedesktop.org/standards/shared-mime-info"));
    out.writeStartElement(QStringLiteral("mime-type"));
    out.writeAttribute(QStringLiteral("type"), mimeType);
    fill(out);
    // writeEndDocument closes every element still open, here mime-type and mime-info, after
    // whatever fill left open or closed.
    out.writeEndDocument();
    return xml;
}

// A desktop entry's string value: backslash and line breaks escaped.
QString EntryValue(const QString& value)
{
    QString escaped = value;
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    escaped.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    escaped.replace(QLatin1Char('\r'), QStringLiteral("\\r"));
    return escaped;
}

QByteArray DesktopEntry(const QString& exeName, const QString& fileType, const QString& mimeType,
                        const QString& command)
{
    const QString name = QFileInfo(exeName).completeBaseName();
    QString entry = QStringLiteral("[Desktop Entry]\nType=Application\n");
    // An executable name without a base name falls back to the file type's text.
    entry += QStringLiteral("Name=") + EntryValue(name.isEmpty() ? fileType : name) + QLatin1Char('\n');
    entry += QStringLiteral("Comment=") + EntryValue(fileType) + QLatin1Char('\n');
    entry += QStringLiteral("Exec=") + EntryValue(command) + QLatin1Char('\n');
    // The MIME type is a slug under "application/x-", holding only letters, digits and "-", so it
    // needs no escaping.
    entry += QStringLiteral("MimeType=") + mimeType + QStringLiteral(";\nNoDisplay=true\nTerminal=false\n");
    return entry.toUtf8();
}

// Adds "key=value" to the section of a desktop-style file unless the key has
// a line there already; every other byte of the file stays as it was.
void AddEntry(const QString& path, const QByteArray& section, const QByteArray& key, const QByteArray& value)
{
    QByteArrayList lines;
    QFile file(path);
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly))
            throw ERegisterError(QStringLiteral("Cannot read \"%1\": %2").arg(path, file.errorString()));
        lines = file.readAll().split('\n');
        file.close();
        // A file ending in a line break yields one empty last piece, which is dropped here and
        // added back by the final join.
        if (lines.last().isEmpty())
            lines.removeLast();
    }
    const auto header = std::find_if(lines.cbegin(), lines.cend(),
                                     [&](const QByteArray& line) { return line.trimmed() == section; });
    // The search starts on the line after the section header; -1 means the section is missing.
    qsizetype insertAt = header == lines.cend() ? -1 : header - lines.cbegin() + 1;
    for (qsizetype i = insertAt; i >= 0 && i < lines.size() && !lines[i].trimmed().startsWith('['); ++i) {
        const QByteArray line = lines[i].trimmed();
        if (line.contains('=') && line.left(line.indexOf('=')).trimmed() == key)
            return;
        // insertAt follows the last non-blank line of the section, so blank lines before the next
        // header stay below the new entry. Example: for "[A]", "x=1", "", "[B]" and key y,
        // insertAt ends at 2 and y goes between "x=1" and the blank line.
        insertAt = line.isEmpty() ? insertAt : i + 1;
    }
    if (insertAt < 0) {
        // A missing section goes at the file's end, after one separating blank line unless the
        // file already ends blank.
        if (!lines.isEmpty() && !lines.last().trimmed().isEmpty())
            lines.append(QByteArray());
        lines.append(section);
        insertAt = lines.size();
    }
    lines.insert(insertAt, key + '=' + value);
    WriteNewFile(path, lines.join('\n') + '\n');
}

void RunToolWhenPresent(const QString& tool, const QString& folder)
{
    const QString program = QStandardPaths::findExecutable(tool);
    // A tool that is not on the PATH is skipped without error.
    if (program.isEmpty())
        return;
    QProcess process;
    process.start(program, {folder});
    if (!process.waitForFinished(ToolTimeoutMs)) {
        process.kill();
        // After a kill the process is given one more second to end before the error is raised.
        process.waitForFinished(1000);
        throw ERegisterError(QStringLiteral("%1 did not finish.").arg(tool));
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        QString detail = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
        if (detail.isEmpty())
            detail = QStringLiteral("exit code %1").arg(process.exitCode());
        throw ERegisterError(QStringLiteral("%1 failed: %2").arg(tool, detail));
    }
}

} // namespace

QString TRegisterExtensions::NormalisedExtension(const QString& extension)
{
    // A leading "." keeps the text as it is; anything else gets one in front, so an empty
    // extension becomes ".".
    return extension.indexOf(QLatin1Char('.')) == 0 ? extension : QLatin1Char('.') + extension;
}

QString TRegisterExtensions::MimeTypeOf(const QString& fileType)
{
    return QStringLiteral("application/x-") + Slug(fileType);
}

QString TRegisterExtensions::DefaultCommand(const QString& exeName)
{
    QString quoted;
    for (const QChar c : exeName) {
        // Inside the double quotes of an Exec key, '"', '`', '$' and '\' take a backslash and '%'
        // is doubled, since '%' starts a field code; "%f" then stands for the opened file.
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted.append(QLatin1Char('\\'));
        quoted.append(c);
        if (c == QLatin1Char('%'))
            quoted.append(c);
    }
    return QLatin1Char('"') + quoted + QStringLiteral("\" %f");
}

bool TRegisterExtensions::IsRegistered(const QString& extension) const
{
    // "ftp" and ".ftp" both look for the glob "*.ftp".
    const QString pattern = QLatin1Char('*') + NormalisedExtension(extension);
    for (const QString& folder : QStringList{XdgDataHome()} + XdgDataDirs()) {
        if (GlobsMap(folder + QStringLiteral("/mime"), pattern))
            return true;
    }
    return false;
}

void TRegisterExtensions::RegisterExtension(const QString& exeName, const QString& extension,
                                            const QString& fileType, const QString& verb,
                                            const QString& command, const QString& iconFile, int)
{
    const QString ext = NormalisedExtension(extension);
    const QString mimeType = MimeTypeOf(fileType);
    const QString slug = Slug(fileType);
    const QString packages = XdgDataHome() + QStringLiteral("/mime/packages/");
    const QString applications = XdgDataHome() + QStringLiteral("/applications");
    const QString desktopId = slug + QLatin1Char('-') + Slug(verb) + QStringLiteral(".desktop");

    // The extension's own package is only added when no data folder maps its glob yet, so an
    // extension known as another type keeps that type.
    if (!IsRegistered(ext)) {
        // Slug of ".ftp" is "ftp", giving "ftp-extension.xml".
        WriteWhenMissing(packages + Slug(ext) + QStringLiteral("-extension.xml"), [&] {
            return MimePackage(mimeType, [&](QXmlStreamWriter& out) {
                out.writeEmptyElement(QStringLiteral("glob"));
                out.writeAttribute(QStringLiteral("pattern"), QLatin1Char('*') + ext);
            });
        });
    }
    WriteWhenMissing(packages + slug + QStringLiteral(".xml"), [&] {
        return MimePackage(mimeType, [&](QXmlStreamWriter& out) {
            out.writeTextElement(QStringLiteral("comment"), fileType);
        });
    });
    WriteWhenMissing(applications + QLatin1Char('/') + desktopId, [&] {
        // The default command later passes through EntryValue, so every backslash DefaultCommand
        // added is doubled again in the file.
        return DesktopEntry(exeName, fileType, mimeType, command.isEmpty() ? DefaultCommand(exeName) : command);
    });
    // The added association lists the program for the type even where no
    // desktop database is kept.
    const QString mimeApps = XdgConfigHome() + QStringLiteral("/mimeapps.list");
    // Default Applications takes the desktop id alone; Added Associations below takes it as a list
    // item closed by ";".
    AddEntry(mimeApps, "[Default Applications]", mimeType.toUtf8(), desktopId.toUtf8());
    AddEntry(mimeApps, "[Added Associations]", mimeType.toUtf8(), desktopId.toUtf8() + ';');
    if (!iconFile.isEmpty()) {
        WriteWhenMissing(packages + slug + QStringLiteral("-icon.xml"), [&] {
            return MimePackage(mimeType, [&](QXmlStreamWriter& out) {
                out.writeEmptyElement(QStringLiteral("icon"));
                out.writeAttribute(QStringLiteral("name"), iconFile);
            });
        });
    }
    // The tools run last so that they see every file written above; a tool failing raises after
    // all files are written.
    RunToolWhenPresent(QStringLiteral("update-mime-database"), XdgDataHome() + QStringLiteral("/mime"));
    RunToolWhenPresent(QStringLiteral("update-desktop-database"), applications);
}
