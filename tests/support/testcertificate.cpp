/*
 * Makes a short-lived self-signed EC certificate and key by running the openssl command-line tool
 * into a folder, loads both into Qt's certificate and key types, and can add the certificate to
 * this process's default list of authorities.
 */
#include "testcertificate.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSslConfiguration>

bool TestCertificate::create(const QString &folder)
{
    const QString certPath = QDir(folder).filePath(QStringLiteral("loopback-cert.pem"));
    const QString keyPath = QDir(folder).filePath(QStringLiteral("loopback-key.pem"));
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                   "-keyout", keyPath, "-out", certPath, "-days", "2", "-subj", "/CN=127.0.0.1",
                   "-addext", "subjectAltName=IP:127.0.0.1"});
    // Fails on a timeout after 30 seconds, a crash or a nonzero exit; errorString() adds the
    // reason when openssl could not be started at all.
    if (!openssl.waitForFinished(30000) || openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0) {
        m_error = QStringLiteral("openssl req failed: ") + QString::fromLocal8Bit(openssl.readAllStandardError())
                  + openssl.errorString();
        return false;
    }
    QFile certFile(certPath), keyFile(keyPath);
    if (!certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly)) {
        m_error = QStringLiteral("openssl wrote no certificate or key");
        return false;
    }
    m_certificate = QSslCertificate(certFile.readAll(), QSsl::Pem);
    // QSsl::Ec must match the "-newkey ec" argument above; a key read with the wrong algorithm is
    // null, and create() fails.
    m_key = QSslKey(keyFile.readAll(), QSsl::Ec, QSsl::Pem);
    if (m_certificate.isNull() || m_key.isNull()) {
        m_error = QStringLiteral("Qt cannot read the certificate or key");
        return false;
    }
    return true;
}

void TestCertificate::trustInProcess() const
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    QList<QSslCertificate> authorities = configuration.caCertificates();
    authorities.append(m_certificate);
    configuration.setCaCertificates(authorities);
    // Only configurations taken from the default after this call hold the added authority; one
    // copied earlier keeps the old list.
    QSslConfiguration::setDefaultConfiguration(configuration);
}
