#pragma once

#include "httpserver.h"
#include "testcertificate.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class CompoundDirect;

// Compound Direct's hosted scripts API on loopback, over real TLS: the
// loopback HTTP server in TLS mode with a self-signed certificate for
// 127.0.0.1 that this process trusts through the default SSL configuration
// (the product is unchanged). Every request is recorded with its raw query.
//
// The partner's address ("https://<domain>.<host>/...") cannot lead to
// loopback here, so the integration is pointed at the stand-in by the
// stored URL, which loadSettings uses as it is.
class CompoundDirectStandIn
{
public:
    static constexpr const char *path = "/api/2020-07/tavrinhall/script";
    static constexpr const char *bearerToken = "Bearer stand-in-key|stand-in-secret";

    // Makes and trusts the certificate and starts listening; error() says
    // why it failed.
    bool start();
    QString error() const { return m_error; }
    HttpServer &server() { return http; }
    // The scripts resource: "https://127.0.0.1:<port>/api/2020-07/tavrinhall/script".
    QString url() const;

    // Successive requests get successive pages (the last repeats).
    void answerPages(const QList<QByteArray> &pages);
    void answer(const HttpReply &reply);
    void answerReplies(const QList<HttpReply> &replies);
    // Reads the request and never answers.
    void silence();
    QList<HttpRequest> requests() const;

    // Stores the stand-in's URL, the bearer token, enabled and the request
    // time-out as a dialog and an administrator would, and loads them:
    // api tests its connection, which the stand-in answers with an empty
    // page. True when api became active.
    bool connect(CompoundDirect &api, int requestTimeoutMs);
    static void storeSettings(const QString &url, int requestTimeoutMs);

    // A page: {"scripts": [...], "nextToken": token} (no token when empty).
    static QByteArray page(const QJsonArray &scripts, const QString &nextToken = QString());
    // A script with every member the mapping reads, told apart by id.
    static QJsonObject script(int id);
    // pageCount pages of perPage scripts, ids counting up from 1, each page
    // but the last with the token "token-<n>".
    static QList<QByteArray> pages(int pageCount, int perPage);

    // The query items as a server reads a form query ("+" is a blank), in order.
    static QList<QPair<QString, QString>> formItems(const HttpRequest &request);
    static QStringList keys(const HttpRequest &request);
    static QString value(const HttpRequest &request, const QString &key);

private:
    QTemporaryDir folder;
    TestCertificate certificate;
    HttpServer http;
    QString m_error;
};
