#pragma once

// TestFiles: a temporary folder for the local side of transfers, removed
// with the object.

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

class TestFiles {
public:
    TestFiles();

    bool isValid() const { return FDir.isValid(); }
    QString folder() const { return FDir.path(); }
    QString path(const QString& name) const { return FDir.filePath(name); }

    // Writes content to the named file; returns its full path.
    QString write(const QString& name, const QByteArray& content) const;
    // Writes size random bytes to the named file; returns its full path.
    QString writeRandom(const QString& name, qint64 size) const;
    // The file's content; a null QByteArray when it cannot be read.
    static QByteArray read(const QString& path);

    static QByteArray randomBytes(qint64 size);
    // Gives top and everything under it (links themselves) to a user, as a
    // server's login needs it to replace or delete what a test wrote.
    static bool giveTree(const QString& top, uint user, uint group);

private:
    QTemporaryDir FDir;
};

// Makes a folder the process's current one while it lives, and the one
// before current again at its end.
class CurrentFolder {
public:
    explicit CurrentFolder(const QString& folder);
    ~CurrentFolder();
    CurrentFolder(const CurrentFolder&) = delete;
    CurrentFolder& operator=(const CurrentFolder&) = delete;

private:
    QString FBefore;
};
