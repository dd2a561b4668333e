// The script file: the whole load (encoding, profile sections, comma text,
// quotes, versions 0 and 1). A script saved, into the file it came from or
// into an empty one, and loaded again is the same document.

#include "FuzzInput.h"

#include "platform/OneLine.h"
#include "script/FTPclass.h"
#include "script/ProfileFile.h"
#include "script/ScriptFileFormat.h"
#include "script/TextFile.h"

namespace {

// A comment is written as it stands, as the format always had it, and read
// back as any value is: blanks (spaces, tabs) at its ends go, then one pair
// of equal enclosing quotes. Only that may change in a saved comment.
QString CommentAsReadBack(const QString& comment)
{
    qsizetype begin = 0, end = comment.size();
    const auto blank = [&](qsizetype at) { return comment[at] == u' ' || comment[at] == u'\t'; };
    while (begin < end && blank(begin))
        ++begin;
    while (end > begin && blank(end - 1))
        --end;
    QString value = comment.mid(begin, end - begin);
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front())
        value = value.mid(1, value.size() - 2);
    return value;
}

// Everything a load fills in, as text to compare.
QStringList Document(const TFTPset& script, bool commentsAsReadBack = false)
{
    QStringList text{script.GetDefaultHost(), script.GetDefaultUser(), script.GetSecurity(),
                     QString::number(script.GetPassive()), QString::number(script.GetRetries()),
                     QString::number(script.GetRetryDelay())};
    for (int i = 0; i < script.CommentCount(); ++i)
        text << QStringLiteral("comment")
             << (commentsAsReadBack ? CommentAsReadBack(script.GetComment(i)) : script.GetComment(i));
    for (int i = 0; i < script.ParameterCount(); ++i)
        text << QStringLiteral("parameter") << script.GetParameterName(i) << script.GetParameterPrompt(i)
             << script.GetParameterValue(i) << script.GetParameterBrowse(i);
    for (int i = 0; i < script.CommandCount(); ++i)
        text << QStringLiteral("command") << script.GetCommand(i) << QString::number(script.GetIgnoreError(i));
    return text;
}

void Load(const QString& text, TFTPset& script)
{
    TScriptFileFormat::Read(TProfileFile(text), script);
}

QString Save(const TFTPset& script, const QString& into)
{
    TProfileFile profile(into);
    TScriptFileFormat::Write(script, profile);
    return profile.ToText();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = DecodeScriptText(InputBytes(data, size));
    TFTPset loaded;
    Load(text, loaded);
    const QStringList document = Document(loaded, true);

    for (const QString& into : {text, QString()}) {
        TFTPset again;
        Load(Save(loaded, into), again);
        if (Document(again) != document) {
            std::fprintf(stderr, "loaded:\n%s\nsaved and loaded:\n%s\n",
                         qPrintable(OneLine(document.join(QLatin1Char('|')))),
                         qPrintable(OneLine(Document(again).join(QLatin1Char('|')))));
            FUZZ_CHECK(!"a saved script loads as another document");
        }
    }
    return 0;
}
