#pragma once

// TestCertificates: the certificates the TLS peers serve, made once per test
// process with the `openssl` command in a temporary folder that lives as long
// as the process:
// - CaSigned: signed by the test CA, CN 127.0.0.1, names 127.0.0.1, ::1 and
//   localhost; trusted with caFile().
// - WrongName: signed by the test CA for wrong.invalid only, so a client
//   that trusts the CA still refuses it for 127.0.0.1 (host-name mismatch).
// - SelfSigned: no CA, CN and names as CaSigned; trusted only by its
//   fingerprint or by naming its own file as the CA file.
// Keys are unencrypted EC P-256. When openssl fails, isValid() is false and
// errorString() says why; every path is then empty.
//
//     const TestCertificates& certs = TestCertificates::instance();
//     QVERIFY2(certs.isValid(), qPrintable(certs.errorString()));

#include <QString>
#include <QTemporaryDir>

class TestCertificates {
public:
    enum class Kind { CaSigned, WrongName, SelfSigned };

    static const TestCertificates& instance();

    bool isValid() const { return FError.isEmpty(); }
    QString errorString() const { return FError; }

    QString caFile() const;
    QString certificateFile(Kind kind) const;
    QString keyFile(Kind kind) const;
    // "AB:CD:...", exactly as `openssl x509 -noout -fingerprint -sha256` prints it.
    QString fingerprintWithColons(Kind kind) const;
    // The same 64 hex digits without the colons.
    QString fingerprintHex(Kind kind) const;

    TestCertificates(const TestCertificates&) = delete;
    TestCertificates& operator=(const TestCertificates&) = delete;

private:
    TestCertificates();
    bool make();
    bool writeConfig();
    bool makeCa();
    bool makeSigned(Kind kind, const QString& subject, const QString& extensions);
    bool makeSelfSigned();
    bool readFingerprint(Kind kind);
    bool openssl(const QStringList& arguments, QByteArray* output = nullptr);
    QString path(const QString& name) const;

    QTemporaryDir FFolder;
    QString FFingerprints[3];
    QString FError;
};
