#pragma once

#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QTemporaryDir>

#include "httpserver.h"

// A self-signed certificate for 127.0.0.1, made by the openssl tool for a
// TLS stand-in (HttpServer::startTls). The product is unchanged: the test
// process trusts the certificate through Qt's default SSL configuration.
class TestCertificate
{
public:
    // Runs `openssl req -x509` in folder; error() says why it failed.
    bool create(const QString &folder);
    // Adds the certificate to the CA list of the default SSL configuration,
    // so every later connection of this process accepts it.
    void trustInProcess() const;

    QSslCertificate certificate() const { return m_certificate; }
    QSslKey key() const { return m_key; }
    QString error() const { return m_error; }

private:
    QSslCertificate m_certificate;
    QSslKey m_key;
    QString m_error;
};

// A loopback HTTPS stand-in whose certificate this process trusts: a test
// skips when openssl cannot make the certificate (create) and fails when
// the server does not listen (listen).
struct TrustedTlsServer
{
    QTemporaryDir folder;
    TestCertificate certificate;
    HttpServer server;

    bool create()
    {
        if (!certificate.create(folder.path()))
            return false;
        certificate.trustInProcess();
        return true;
    }
    bool listen() { return server.startTls(certificate.certificate(), certificate.key()); }
};
