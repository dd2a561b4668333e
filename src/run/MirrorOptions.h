#pragma once

// The words of a MIRROR line:
//
//   MIRROR [-R] [OPTION...] SOURCE TARGET
//
// downloads the remote tree SOURCE into the local folder TARGET; with -R it
// uploads the local tree SOURCE into the remote folder TARGET. Options:
// --delete, --newer-only, --dry-run, --follow-links, --exclude GLOB and
// --include GLOB (repeatable), --parallel N (1 to MaxParallel). A word with
// blanks is written in double quotes; "--" ends the options.
//
// Globs are matched against a path relative to SOURCE: one without "/"
// against each entry's own name at any depth ("*.tmp", "cache"), one with
// "/" against the whole relative path, part by part ("logs/*.gz"). An
// excluded folder is skipped with all it holds; with includes, only files
// that match one are taken (folders are always walked). Exclude wins.

#include <QString>
#include <QStringList>

struct TMirrorOptions {
    static constexpr int MaxParallel = 16;

    bool Upload = false;
    QString Source;
    QString Target;
    bool Delete = false;
    bool NewerOnly = false;
    bool DryRun = false;
    bool FollowLinks = false;
    QStringList Excludes;
    QStringList Includes;
    int Parallel = 1;

    // Raises Exception with a message for the run's failure line.
    static TMirrorOptions Parse(const QString& arguments);

    // Whether the entry at relative path takes part.
    bool Takes(const QString& relativePath, bool folder) const;
};

// The words of a line: blanks separate them, double quotes keep blanks in
// one. Raises Exception on a quote that is not closed.
QStringList SplitMirrorWords(const QString& text);
