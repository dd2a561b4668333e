/*
 * Throws an Exception with non-ASCII text and catches it as std::exception, checking that what()
 * gives the message in UTF-8 and that Message() returns the same text.
 */
#include "platform/Exception.h"

#include <QtTest>

class TestException : public QObject {
    Q_OBJECT
private slots:
    void carriesMessageAndUtf8What()
    {
        const QString text = QStringLiteral("Unable to write to /tmp/straße.ftp");
        try {
            throw Exception(text);
        } catch (const std::exception& e) {
            QCOMPARE(QString::fromUtf8(e.what()), text);
            QCOMPARE(dynamic_cast<const Exception&>(e).Message(), text);
        }
    }
};

QTEST_APPLESS_MAIN(TestException)
#include "tst_exception.moc"
