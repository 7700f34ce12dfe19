#include "zstandin.h"

#include "odbcstandin.h"

#include "rest/zapi.h"
#include "settings/appsettings.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopedPointer>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

QString ZStandIn::loginSecret()
{
    // Base64 characters, "+", "/" and "=" among them, 108 in all.
    QString secret;
    // Eight-character pieces are appended until there are at least 106 characters: fourteen pieces
    // give 112, which are cut to 106, and "==" brings the total to 108.
    while (secret.size() < 106)
        secret += QStringLiteral("Ab3+/x9Z");
    return secret.left(106) + QStringLiteral("==");
}

QString ZStandIn::failureName(Failure failure)
{
    // Gives a label for each failure kind; a value outside the five cases falls through to an
    // empty string.
    switch (failure) {
    case Failure::Unauthorized: return QStringLiteral("401");
    case Failure::ServerError: return QStringLiteral("500");
    case Failure::ClosedPort: return QStringLiteral("closed port");
    case Failure::TimeOut: return QStringLiteral("time-out");
    case Failure::NotArray: return QStringLiteral("not an array");
    }
    return QString();
}

bool ZStandIn::start()
{
    return http.start();
}

QString ZStandIn::url() const
{
    return http.baseUrl().toString();
}

QString ZStandIn::closedUrl()
{
    // Uses the port that OdbcStandIn reports as closed, so nothing answers a request sent there.
    return QStringLiteral("http://127.0.0.1:%1").arg(OdbcStandIn::closedLoopbackPort());
}

void ZStandIn::acceptLogin(const QByteArray &body)
{
    // A null body scripts the default token reply; any non-null body, an empty one included, is
    // sent as it is.
    http.setReply("POST", "/Api/Login/user",
                  HttpReply::json(body.isNull() ? QByteArray("{\"token\":\"") + token + "\"}" : body));
}

void ZStandIn::answer(const QByteArray &path, const QByteArray &jsonBody, int status)
{
    http.setReply("GET", path, HttpReply::json(jsonBody, status));
}

void ZStandIn::answer(const QByteArray &path, const QList<QByteArray> &jsonBodies)
{
    QList<HttpReply> replies;
    for (const QByteArray &body : jsonBodies)
        replies << HttpReply::json(body);
    // The replies go, in order, to successive GETs of the path.
    http.setReplies("GET", path, replies);
}

void ZStandIn::fail(const QByteArray &path, Failure failure)
{
    switch (failure) {
    case Failure::Unauthorized:
        answer(path, "{\"message\":\"token expired\"}", 401);
        break;
    case Failure::ServerError:
        answer(path, "{\"message\":\"boom\"}", 500);
        break;
    case Failure::TimeOut:
        // A time-out is made as a silent reply: the request hangs until the api's own request
        // time-out ends it.
        silence(path);
        break;
    case Failure::NotArray:
        answer(path, "{\"items\":[]}");
        break;
    // Nothing is scripted for a closed port; that case comes from changing the api's address, as
    // refuseAtStep does.
    case Failure::ClosedPort:
        break;
    }
}

void ZStandIn::answerOneScript()
{
    // patientID 11 and drugDispensedID 7 match the ids answered by the client and stock routes, so
    // the three answers join into one script dispensed at the current time.
    const QJsonArray scripts{QJsonObject{{"id", 501}, {"patientID", 11}, {"drugDispensedID", 7},
                                         {"scriptNo", "Z501"}, {"quantity", 30}, {"active", true},
                                         {"dispensedDate", QDateTime::currentDateTime().toString(Qt::ISODate)}}};
    answer("/Api/Script/Query", QJsonDocument(scripts).toJson(QJsonDocument::Compact));
    answer("/Api/Client/DispenseInfo", R"([{"id": 11, "firstName": "Ann", "sex": "F"}])");
    answer("/Api/Stock/Query", R"([{"id": 7, "name": "Oxycodone 5 mg"}])");
}

void ZStandIn::silence(const QByteArray &path)
{
    HttpReply reply;
    reply.silent = true;
    http.setReply("GET", path, reply);
}

QList<HttpRequest> ZStandIn::requestsTo(const QByteArray &path) const
{
    QList<HttpRequest> matching;
    for (const HttpRequest &request : http.requests()) {
        if (request.path == path)
            matching << request;
    }
    return matching;
}

QStringList ZStandIn::paths() const
{
    QStringList paths;
    for (const HttpRequest &request : http.requests())
        paths << QString::fromLatin1(request.path);
    return paths;
}

QStringList ZStandIn::dataPaths() const
{
    QStringList paths;
    // Keeps the paths under /Api/ other than the login, in request order.
    for (const QString &path : this->paths()) {
        if (path.startsWith(QLatin1String("/Api/")) && path != QLatin1String("/Api/Login/user"))
            paths << path;
    }
    return paths;
}

void ZStandIn::reset(ZApi &api)
{
    // The held replies are dropped first, so nothing from the previous case can still be released
    // into this one.
    held.reset();
    http.clearReplies();
    acceptLogin();
    api.setUrlString(url());
    if (!api.isActive())
        api.setActive(true);
    // The short wait lets requests already under way arrive, so clearing the record afterwards
    // leaves it empty for the next case.
    QTest::qWait(20);
    http.clearRequests();
}

void ZStandIn::refuseAtStep(ZApi &api, const QList<QByteArray> &paths, int step, const QByteArray &previousBody)
{
    // Step 1 has no earlier answer to hold: the very first request already goes to the closed
    // port.
    if (step == 1) {
        api.setUrlString(closedUrl());
        return;
    }
    // The answer to the step before (the poll's reply number step - 1) is
    // held until its request is here and the address has changed: the next
    // step goes to the closed port.
    const QByteArray previous = paths.at(step - 2);
    // For step 3 over paths {A, B, C}, previousBody is scripted on B and the server's second reply
    // is held until it is released.
    http.setReply("GET", previous, HttpReply::json(previousBody));
    held = std::make_unique<HeldReplies>(http, step - 1);
    // Queued on the api's event loop, so this runs only after the caller has started the poll. The
    // wait spins the loop until B's request arrives, then the address changes and the held reply
    // goes out, so the next request meets the closed port. If no request comes within 30 s, the
    // address stays as it was but the replies are still released; held is checked because reset()
    // may already have dropped it.
    QTimer::singleShot(0, &api, [this, &api, previous] {
        if (QTest::qWaitFor([&] { return !requestsTo(previous).isEmpty(); }, 30000))
            api.setUrlString(closedUrl());
        if (held)
            held->release();
    });
}

QList<QPair<QString, QString>> ZStandIn::items(const HttpRequest &request)
{
    QList<QPair<QString, QString>> items;
    if (request.rawQuery.isEmpty())
        return items;
    // Unlike CompoundDirectStandIn::formItems, this keeps "+" as it is and decodes only percent
    // escapes.
    for (const QByteArray &pair : request.rawQuery.split('&')) {
        const int equals = pair.indexOf('=');
        const QByteArray key = equals < 0 ? pair : pair.left(equals);
        const QByteArray value = equals < 0 ? QByteArray() : pair.mid(equals + 1);
        items << qMakePair(QUrl::fromPercentEncoding(key), QUrl::fromPercentEncoding(value));
    }
    return items;
}

// Returns every value of the key in query order, so repeated keys come back in full; a missing key
// gives an empty list.
QStringList ZStandIn::values(const HttpRequest &request, const QString &key)
{
    QStringList values;
    for (const auto &item : items(request)) {
        if (item.first == key)
            values << item.second;
    }
    return values;
}

bool loginToStandIn(ZApi &api, ZStandIn &standIn, int requestTimeoutMs)
{
    {
        // The inner scope closes the settings object before loadSettings reads the stored values.
        QScopedPointer<QSettings> settings(AppSettings::open());
        settings->setValue(QStringLiteral("Integration/zApiLoginSecret"), ZStandIn::loginSecret());
        settings->setValue(QLatin1String(ZApi::requestTimeoutKey), requestTimeoutMs);
        settings->setValue(QStringLiteral("Integration/zApiUrlString"), standIn.url());
        settings->setValue(QStringLiteral("Integration/zApiEnabled"), true);
    }
    // The login is scripted before loading, because loading logs in; the api becomes active only
    // later, so that is waited for up to 30 s.
    standIn.acceptLogin();
    api.loadSettings();
    return QTest::qWaitFor([&] { return api.isActive(); }, 30000);
}

bool useRequestTimeout(ZApi &api, ZStandIn &standIn, int requestTimeoutMs)
{
    // When the time-out already matches, nothing is done and the current login is kept.
    if (api.requestTimeoutMs() == requestTimeoutMs)
        return true;
    // Inactive until the new login is answered: none of it is left under
    // way when the case begins.
    api.setActive(false);
    return loginToStandIn(api, standIn, requestTimeoutMs);
}
