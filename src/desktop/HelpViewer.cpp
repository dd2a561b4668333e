/*
 * Shows help topics in one reused text-browser window and turns F1 presses into help context
 * numbers. ShowHelpContext makes the window only when none is open, and ShowTopic loads the HTML
 * file and jumps to the anchor named by the context, or shows a fallback page when the file or the
 * anchor is absent. THelpKey, installed as an event filter, takes the context from the open menu,
 * the focused widget or the watched object, in that order, and passes it to ShowHelpContext with
 * its help file.
 */
#include "desktop/HelpViewer.h"

#include "desktop/DataFiles.h"

#include "widgetbase/ControlProperties.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QPointer>
#include <QRegularExpression>
#include <QToolButton>
#include <QUrl>

namespace {

// QPointer turns null once the window deletes itself on close, so the next request builds a new
// one.
QPointer<THelpViewer> Viewer;

QString HelpFilePath(const QString& helpFile)
{
    // Any name containing a slash is used as a path as given; a bare name such as "vellomat.hlp"
    // is handed to FindDataFile.
    if (helpFile.contains(QLatin1Char('/')))
        return helpFile;
    return FindDataFile(helpFile);
}

bool HasTopic(const QString& html, int helpContext)
{
    // For context 123 this matches name="123" or id = "123" anywhere in the text, with blanks
    // allowed around the equals sign.
    const QRegularExpression anchor(QStringLiteral("(name|id)\\s*=\\s*\"%1\"").arg(helpContext));
    return anchor.match(html).hasMatch();
}

QString NoTopicPage(const QString& path, int helpContext, bool fileFound)
{
    const QString reason = fileFound
        ? QStringLiteral("The help has no topic for context %1.").arg(helpContext)
        : QStringLiteral("The help file %1 was not found.").arg(path.toHtmlEscaped());
    QString page = QStringLiteral("<h2>No help available</h2><p>%1</p>").arg(reason);
    if (fileFound) {
        // The link points at the contents topic of the same file, and is only offered when that
        // file was opened.
        QUrl contents = QUrl::fromLocalFile(path);
        contents.setFragment(QString::number(HelpContentsContext));
        page += QStringLiteral("<p><a href=\"%1\">Contents</a></p>").arg(contents.toString().toHtmlEscaped());
    }
    return page;
}

// In an open menu F1 asks about the highlighted entry.
int MenuHelpContext(const QMenu& menu)
{
    const QAction* entry = menu.activeAction();
    const int context = entry ? HelpContextOf(entry) : 0;
    // An entry without a context of its own, or no highlighted entry, falls back to the menu's
    // context.
    return context ? context : HelpContextOf(&menu);
}

} // namespace

THelpViewer::THelpViewer()
{
    setObjectName(QStringLiteral("HelpViewer"));
    setWindowTitle(QStringLiteral("vellomat Help"));
    setAttribute(Qt::WA_DeleteOnClose);
    // Keeps the help window out of the windows whose closing ends the program.
    setAttribute(Qt::WA_QuitOnClose, false);
    setOpenLinks(true);
    resize(560, 480);
}

void THelpViewer::ShowTopic(const QString& helpFile, int helpContext)
{
    const QString path = HelpFilePath(helpFile);
    QFile file(path);
    const bool found = file.open(QIODevice::ReadOnly);
    // The whole file is read and searched first, so a missing anchor shows the explanation page
    // rather than the top of the file.
    if (!found || !HasTopic(QString::fromUtf8(file.readAll()), helpContext)) {
        // Reset so that ShownContext reports 0 while the fallback page is shown.
        FShownContext = 0;
        setHtml(NoTopicPage(path, helpContext, found));
        return;
    }
    QUrl topic = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
    topic.setFragment(QString::number(helpContext));
    setSource(topic, QTextDocument::HtmlResource);
    FShownContext = helpContext;
}

THelpViewer& ShowHelpContext(const QString& helpFile, int helpContext)
{
    if (!Viewer)
        Viewer = new THelpViewer;
    Viewer->ShowTopic(helpFile, helpContext);
    Viewer->show();
    Viewer->raise();
    return *Viewer;
}

THelpViewer* OpenHelpViewer()
{
    return Viewer;
}

int HelpContextFor(const QWidget* control)
{
    for (const QWidget* w = control; w; w = w->parentWidget()) {
        int context = HelpContextOf(w);
        if (!context) {
            // A tool button that shows an action carries its context on that action rather than on
            // itself.
            if (const auto* button = qobject_cast<const QToolButton*>(w); button && button->defaultAction())
                context = HelpContextOf(button->defaultAction());
        }
        if (context)
            return context;
    }
    return 0;
}

THelpKey::THelpKey(QString helpFile, QObject* parent) : QObject(parent), FHelpFile(std::move(helpFile)) {}

bool THelpKey::eventFilter(QObject* watched, QEvent* event)
{
    // Only F1 without Shift, Ctrl, Alt or other modifiers is handled; every other event goes on
    // unchanged.
    if (event->type() != QEvent::KeyPress || static_cast<QKeyEvent*>(event)->key() != Qt::Key_F1
        || static_cast<QKeyEvent*>(event)->modifiers() != Qt::NoModifier)
        return QObject::eventFilter(watched, event);
    int context = 0;
    if (const auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget()))
        context = MenuHelpContext(*menu);
    else if (QWidget* focus = QApplication::focusWidget())
        context = HelpContextFor(focus);
    else
        context = HelpContextFor(qobject_cast<QWidget*>(watched));
    if (context)
        ShowHelpContext(FHelpFile, context);
    // F1 is consumed even when no context was found, so it never reaches the control itself.
    return true;
}
