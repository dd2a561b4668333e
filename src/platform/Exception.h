#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

// The general exception of the system: every exception that vellomat raises
// derives from it and carries a user-readable message.
class Exception : public std::exception {
public:
    explicit Exception(const QString& message);

    const QString& Message() const { return FMessage; }
    // The message in UTF-8, valid for the lifetime of the exception.
    const char* what() const noexcept override { return FUtf8.constData(); }

private:
    QString FMessage;
    QByteArray FUtf8;
};
