/*
 * Routes dialog requests to one process-wide TPrompts. Prompts() returns the instance set with
 * InstallPrompts, or a fallback that logs each message box and answers every file or folder dialog
 * with no choice. SaveFileName wraps the subclass's PickSaveFileName and appends the default
 * extension. QtNameFilters turns a "caption|masks|…" filter into Qt name filters.
 */
#include "platform/Prompts.h"

#include <QDebug>
#include <QFileInfo>

namespace {

// Answers like a user who cancels everything; used when nothing is installed,
// for example in a run without a window.
class TFallbackPrompts final : public TPrompts {
public:
    TMsgButton MessageBox(const QString& text, const QString& caption, TMsgIcon,
                          TMsgButtons buttons, TMsgButton = TMsgButton::None) override
    {
        qWarning().noquote() << caption + QStringLiteral(": ") + text;
        // The most negative button offered wins: Yes|No answers No, and OK alone answers OK.
        for (TMsgButton b : {TMsgButton::Cancel, TMsgButton::No, TMsgButton::OK, TMsgButton::Yes})
            if (buttons.testFlag(b))
                return b;
        return TMsgButton::None;
    }

    std::optional<QString> OpenFileName(const TFileDialogOptions&) override { return {}; }
    std::optional<QString> BrowseFolder(const QString&) override { return {}; }

protected:
    std::optional<QString> PickSaveFileName(const TFileDialogOptions&) override { return {}; }
};

TFallbackPrompts FallbackPrompts;
TPrompts* InstalledPrompts = nullptr;

QString QtMasks(const QString& pattern)
{
    QStringList masks;
    for (const QString& part : pattern.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString mask = part.trimmed();
        if (!mask.isEmpty())
            masks << (mask == QLatin1String("*.*") ? QStringLiteral("*") : mask);
    }
    return masks.join(QLatin1Char(' '));
}

} // namespace

std::optional<QString> TPrompts::SaveFileName(const TFileDialogOptions& options)
{
    std::optional<QString> chosen = PickSaveFileName(options);
    // A canceled dialog (no value) or an empty name passes through unchanged.
    if (chosen && !chosen->isEmpty())
        *chosen = WithDefaultExtension(*chosen, options.DefaultExt);
    return chosen;
}

TPrompts& Prompts()
{
    return InstalledPrompts ? *InstalledPrompts : FallbackPrompts;
}

TPrompts* InstallPrompts(TPrompts* prompts)
{
    TPrompts* previous = InstalledPrompts;
    // Returning the previous instance lets a caller restore it later; installing null brings back
    // the fallback.
    InstalledPrompts = prompts;
    return previous;
}

QStringList QtNameFilters(const QString& filter)
{
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList result;
    // Parts pair up as caption, then masks. "Text|*.txt|All|*.*" gives "Text (*.txt)" and "All
    // (*)"; an unpaired last part is ignored, and a pair whose masks are all empty is dropped.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString masks = QtMasks(parts[i + 1]);
        if (!masks.isEmpty())
            result << parts[i] + QStringLiteral(" (") + masks + QLatin1Char(')');
    }
    return result;
}

QString WithDefaultExtension(const QString& path, const QString& ext)
{
    if (ext.isEmpty() || !QFileInfo(path).suffix().isEmpty())
        return path;
    // A name ending in a dot has no suffix for QFileInfo, so "report." becomes "report.txt" rather
    // than "report..txt".
    if (path.endsWith(QLatin1Char('.')))
        return path + ext;
    return path + QLatin1Char('.') + ext;
}
