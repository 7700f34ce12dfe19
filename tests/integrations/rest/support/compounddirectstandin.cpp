#include "compounddirectstandin.h"

#include "rest/compounddirect.h"
#include "settings/appsettings.h"

#include <QJsonDocument>
#include <QScopedPointer>
#include <QSettings>
#include <QTest>
#include <QUrl>

bool CompoundDirectStandIn::start()
{
    // QTemporaryDir makes its folder when it is constructed, so an invalid one leaves nowhere to
    // write the certificate and key.
    if (!folder.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return false;
    }
    if (!certificate.create(folder.path())) {
        m_error = certificate.error();
        return false;
    }
    // The certificate is trusted before the listener opens, so no connection can reach the server
    // while it is still untrusted here.
    certificate.trustInProcess();
    // Any false return from startTls is reported as a missing loopback port, whatever the server's
    // own cause was.
    if (!http.startTls(certificate.certificate(), certificate.key())) {
        m_error = QStringLiteral("no loopback port");
        return false;
    }
    return true;
}

QString CompoundDirectStandIn::url() const
{
    return http.url(QLatin1String(path)).toString();
}

void CompoundDirectStandIn::answerPages(const QList<QByteArray> &pages)
{
    QList<HttpReply> replies;
    // Each body becomes a 200 JSON reply, kept in order, for successive requests.
    for (const QByteArray &body : pages)
        replies << HttpReply::json(body);
    answerReplies(replies);
}

void CompoundDirectStandIn::answer(const HttpReply &reply)
{
    http.setReply("GET", path, reply);
}

void CompoundDirectStandIn::answerReplies(const QList<HttpReply> &replies)
{
    http.setReplies("GET", path, replies);
}

void CompoundDirectStandIn::silence()
{
    // A default reply marked silent reads the request and never answers, so the client's request
    // time-out decides the outcome.
    HttpReply reply;
    reply.silent = true;
    answer(reply);
}

QList<HttpRequest> CompoundDirectStandIn::requests() const
{
    QList<HttpRequest> matching;
    // The server records every path it is asked for; only requests to the scripts path are kept,
    // in arrival order.
    for (const HttpRequest &request : http.requests()) {
        if (request.path == path)
            matching << request;
    }
    return matching;
}

void CompoundDirectStandIn::storeSettings(const QString &url, int requestTimeoutMs)
{
    // All five keys go through one settings object, which is closed when the scoped pointer ends;
    // the domain is fixed to "standin", and later checks compare against it.
    QScopedPointer<QSettings> settings(AppSettings::open());
    settings->setValue(QLatin1String(CompoundDirect::urlStringKey), url);
    settings->setValue(QLatin1String(CompoundDirect::bearerTokenKey), QLatin1String(bearerToken));
    settings->setValue(QLatin1String(CompoundDirect::domainNameKey), QStringLiteral("standin"));
    settings->setValue(QLatin1String(CompoundDirect::enabledKey), true);
    settings->setValue(QLatin1String(CompoundDirect::requestTimeoutKey), requestTimeoutMs);
}

bool CompoundDirectStandIn::connect(CompoundDirect &api, int requestTimeoutMs)
{
    storeSettings(url(), requestTimeoutMs);
    // Scripted before loading, because loadSettings runs the connection test and that first
    // request must find an empty page.
    answerPages({page({})});
    api.loadSettings();
    // Read straight after loadSettings returns, with no wait.
    return api.isActive();
}

QByteArray CompoundDirectStandIn::page(const QJsonArray &scripts, const QString &nextToken)
{
    QJsonObject root{{"scripts", scripts}};
    // An empty token leaves out the member entirely, which is how the last page ends paging:
    // page({}) gives {"scripts":[]}.
    if (!nextToken.isEmpty())
        root.insert(QStringLiteral("nextToken"), nextToken);
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

QJsonObject CompoundDirectStandIn::script(int id)
{
    // Values vary with id so that scripts differ and the flags mix: id 6 gives scriptNo 700006,
    // minute 06, owing (even) and deferred (a multiple of 3) but not s8, while id 60 wraps the
    // minute to 00.
    return QJsonObject{
        {"id", id},
        {"scriptNo", 700000 + id},
        {"dispensedDate", QStringLiteral("2024-03-05T10:%1:00.250").arg(id % 60, 2, 10, QLatin1Char('0'))},
        {"drugDispensedName", QStringLiteral("Amoxicillin 500 mg capsule %1").arg(id)},
        {"quantity", 20},
        {"isOwing", id % 2 == 0},
        {"isDeferred", id % 3 == 0},
        {"s8", id % 5 == 0},
        {"patient", QJsonObject{{"firstName", QStringLiteral("Given%1").arg(id)}, {"surname", "Citizen"},
                                {"dateOfBirth", "1970-02-03"}, {"sex", id % 2 ? "F" : "M"},
                                {"homeAddress", "1 George St"}, {"homeSuburb", "Sydney"}, {"homePostCode", "2000"},
                                {"homeState", "NSW"}, {"email", "p@example.org"}, {"phoneNumber", "0298765432"},
                                {"mobileNumber", "0400111222"}, {"medicareNo", "21234567011"}}},
        {"prescribedDoctor", QJsonObject{{"firstName", "John"}, {"surname", "Snow"}, {"prescriberNo", "123456"},
                                         {"address", "2 Clinic Rd"}, {"suburb", "Parramatta"}, {"postCode", "2150"},
                                         {"mobileNumber", "0411222333"}, {"email", "dr@example.org"}}},
        {"dispensingPharmacist", QJsonObject{{"firstName", "Grace"}, {"surname", "Hopper"}, {"ahpra", "PHA0001234567"},
                                             {"sex", "F"}, {"dateOfBirth", "1980-12-09"}, {"workEmail", "g@example.org"},
                                             {"homePhone", "0290000001"}, {"workMobile", "0400000002"},
                                             {"workPhone", "0290000003"}}}};
}

QList<QByteArray> CompoundDirectStandIn::pages(int pageCount, int perPage)
{
    QList<QByteArray> bodies;
    // Ids run on across pages: pages(3, 2) gives ids 1-2, 3-4 and 5-6, with tokens "token-1" and
    // "token-2" and none on the third page.
    int id = 1;
    for (int number = 1; number <= pageCount; ++number) {
        QJsonArray scripts;
        for (int i = 0; i < perPage; ++i)
            scripts.append(script(id++));
        bodies << page(scripts, number < pageCount ? QStringLiteral("token-%1").arg(number) : QString());
    }
    return bodies;
}

QList<QPair<QString, QString>> CompoundDirectStandIn::formItems(const HttpRequest &request)
{
    QList<QPair<QString, QString>> items;
    if (request.rawQuery.isEmpty())
        return items;
    // Form decoding turns "+" into a blank before percent-decoding, so "a+b%2B" reads as "a b+".
    // The replace works on the lambda's own copy.
    const auto decode = [](QByteArray text) { return QUrl::fromPercentEncoding(text.replace('+', ' ')); };
    // Splitting on "&" keeps empty pieces; a piece without "=" gives its whole text as the key and
    // an empty value.
    for (const QByteArray &pair : request.rawQuery.split('&')) {
        const int equals = pair.indexOf('=');
        items << qMakePair(decode(equals < 0 ? pair : pair.left(equals)),
                           decode(equals < 0 ? QByteArray() : pair.mid(equals + 1)));
    }
    return items;
}

QStringList CompoundDirectStandIn::keys(const HttpRequest &request)
{
    QStringList keys;
    for (const auto &item : formItems(request))
        keys << item.first;
    return keys;
}

QString CompoundDirectStandIn::value(const HttpRequest &request, const QString &key)
{
    // The first item with the key wins; a missing key gives a null QString.
    for (const auto &item : formItems(request)) {
        if (item.first == key)
            return item.second;
    }
    return QString();
}
