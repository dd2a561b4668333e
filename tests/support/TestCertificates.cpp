/*
 * Builds, once per process, a throwaway set of test certificates with the openssl command: a CA, a
 * server certificate it signs for the loopback names, one it signs for a wrong name and a
 * self-signed one, each with an unencrypted P-256 key in a temporary folder. make() runs the steps
 * in order and stops at the first failure, whose message stays in FError; the accessors then give
 * paths and SHA-256 fingerprints by kind.
 */
#include "support/TestCertificates.h"

#include <QFile>
#include <QProcess>

namespace {
constexpr int OpensslTimeoutMs = 30000;

QString baseName(TestCertificates::Kind kind)
{
    // Each kind's files share this base name; certificate, key and request differ only in
    // extension.
    switch (kind) {
    case TestCertificates::Kind::CaSigned: return QStringLiteral("server");
    case TestCertificates::Kind::WrongName: return QStringLiteral("wrong-name");
    case TestCertificates::Kind::SelfSigned: return QStringLiteral("self-signed");
    }
    return {};
}

// Our own configuration, so the system's openssl.cnf adds no extensions.
const char config[] = R"([req]
distinguished_name = dn
prompt = no
[dn]
CN = unused
[ca_ext]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
[server_ext]
basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature,keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = IP:127.0.0.1,IP:::1,DNS:localhost
[wrong_name_ext]
basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature,keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = DNS:wrong.invalid
)";

const QStringList newKey{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
const QStringList validity{"-days", "30"};
}  // namespace

const TestCertificates& TestCertificates::instance()
{
    // A function-local static: the certificates are made on the first call and shared by every
    // later one in the process.
    static const TestCertificates certificates;
    return certificates;
}

TestCertificates::TestCertificates()
{
    // Steps that fail set their own message; this covers a failure that left none.
    if (!make() && FError.isEmpty())
        FError = QStringLiteral("the test certificates could not be made");
}

bool TestCertificates::make()
{
    if (!FFolder.isValid()) {
        FError = "cannot create a temporary folder: " + FFolder.errorString();
        return false;
    }
    return writeConfig() && makeCa()
           && makeSigned(Kind::CaSigned, QStringLiteral("/CN=127.0.0.1"), QStringLiteral("server_ext"))
           && makeSigned(Kind::WrongName, QStringLiteral("/CN=wrong.invalid"), QStringLiteral("wrong_name_ext"))
           && makeSelfSigned() && readFingerprint(Kind::CaSigned) && readFingerprint(Kind::WrongName)
           && readFingerprint(Kind::SelfSigned);
}

bool TestCertificates::writeConfig()
{
    QFile file(path("openssl.cnf"));
    // sizeof counts the terminating NUL, which is not written.
    if (file.open(QIODevice::WriteOnly) && file.write(config) == qint64(sizeof config - 1))
        return true;
    FError = "cannot write " + file.fileName();
    return false;
}

bool TestCertificates::makeCa()
{
    // -x509 makes req write a self-signed certificate directly instead of a request; ca_ext marks
    // it as a CA.
    return openssl(QStringList{"req", "-config", path("openssl.cnf"), "-x509"} + newKey + validity
                   + QStringList{"-subj", "/CN=vellomat test CA", "-extensions", "ca_ext", "-keyout",
                                 path("ca.key"), "-out", caFile()});
}

bool TestCertificates::makeSigned(Kind kind, const QString& subject, const QString& extensions)
{
    const QString request = path(baseName(kind) + ".csr");
    const QString serial = QString::number(int(kind) + 2);
    // A request is made with a new key, then signed by the CA; the extensions come from the named
    // section of openssl.cnf, so the server and wrong-name certificates differ in their
    // subjectAltName.
    return openssl(QStringList{"req", "-config", path("openssl.cnf"), "-new"} + newKey
                   + QStringList{"-subj", subject, "-keyout", keyFile(kind), "-out", request})
           && openssl(QStringList{"x509", "-req", "-in", request, "-CA", caFile(), "-CAkey", path("ca.key"),
                                  "-set_serial", serial, "-extfile", path("openssl.cnf"), "-extensions",
                                  extensions, "-out", certificateFile(kind)}
                      + validity);
}

bool TestCertificates::makeSelfSigned()
{
    // Same subject and extensions as the CA-signed server certificate, but signed by its own key.
    return openssl(QStringList{"req", "-config", path("openssl.cnf"), "-x509"} + newKey + validity
                   + QStringList{"-subj", "/CN=127.0.0.1", "-extensions", "server_ext", "-keyout",
                                 keyFile(Kind::SelfSigned), "-out", certificateFile(Kind::SelfSigned)});
}

bool TestCertificates::readFingerprint(Kind kind)
{
    QByteArray output;
    if (!openssl({"x509", "-noout", "-fingerprint", "-sha256", "-in", certificateFile(kind)}, &output))
        return false;
    // "sha256 Fingerprint=AB:CD:..."
    const QString line = QString::fromLatin1(output).trimmed();
    // Everything after the first '=' is the colon-separated digest: 32 bytes give 64 hex digits
    // and 31 colons, 95 characters in all.
    const QString fingerprint = line.section('=', 1);
    if (fingerprint.size() != 64 + 31) {
        FError = "unexpected fingerprint line from openssl: " + line;
        return false;
    }
    FFingerprints[int(kind)] = fingerprint;
    return true;
}

bool TestCertificates::openssl(const QStringList& arguments, QByteArray* output)
{
    QProcess process;
    process.start(QStringLiteral("openssl"), arguments);
    // finished is false when openssl fails to start or runs past the timeout; then errorString
    // explains it and the process is killed.
    const bool finished = process.waitForStarted(OpensslTimeoutMs) && process.waitForFinished(OpensslTimeoutMs);
    if (finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0) {
        if (output)
            *output = process.readAllStandardOutput();
        return true;
    }
    // Only the subcommand, the first argument, names the step in the message.
    FError = "openssl " + arguments.first() + " failed ("
             + (finished ? QString::fromLocal8Bit(process.readAllStandardError()).trimmed()
                         : process.errorString())
             + "); scripts/bootstrap.sh installs openssl";
    if (!finished)
        process.kill();
    return false;
}

QString TestCertificates::path(const QString& name) const
{
    return FFolder.filePath(name);
}

QString TestCertificates::caFile() const
{
    return isValid() ? path("ca.pem") : QString();
}

QString TestCertificates::certificateFile(Kind kind) const
{
    return isValid() ? path(baseName(kind) + ".pem") : QString();
}

QString TestCertificates::keyFile(Kind kind) const
{
    return isValid() ? path(baseName(kind) + ".key") : QString();
}

QString TestCertificates::fingerprintWithColons(Kind kind) const
{
    return FFingerprints[int(kind)];
}

QString TestCertificates::fingerprintHex(Kind kind) const
{
    // Dropping the colons turns the 95-character form into 64 hex digits.
    return QString(FFingerprints[int(kind)]).remove(':');
}
