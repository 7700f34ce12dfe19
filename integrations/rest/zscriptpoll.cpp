/*
 * Chains three array requests for one prescription poll and carries their results in one Poll held
 * by a shared pointer. Each request's callback captures that pointer, so the Poll lives until the
 * last callback has run and needs no other owner. The Step table ties each path to its log word
 * and to the handler that takes its array. onScripts stores the scripts and asks for their
 * patients, onPatients indexes them by id and asks for stocks, and onStocks joins everything and
 * calls done. A failed step stops the chain inside send, before any handler runs.
 */
#include "zscriptpoll.h"

#include "zapi.h"
#include "zjsonvalues.h"

#include "log/log.h"

#include "records/integrationitem.h"

#include <QDebug>
#include <QHash>
#include <QJsonObject>

#include <memory>

namespace ZScriptPoll {

namespace {

// The state of one poll, filled step by step: scripts first, then patients and stocks by id. api,
// manager, variant, prefix and done are set once in start.
struct Poll
{
    ZApi *api = nullptr;
    QNetworkAccessManager *manager = nullptr;
    ZScriptMapping::Variant variant = ZScriptMapping::Variant::Poll;
    QString prefix;
    std::function<void(Outcome)> done;
    QList<QJsonObject> scripts;
    QHash<QString, QJsonObject> patients;
    QHash<QString, QJsonObject> stocks;
};
using PollPtr = std::shared_ptr<Poll>;

// One step of the chain: its path, its debug word, and what it does with
// the array it got.
struct Step
{
    const char *path;
    const char *errorText;
    void (*next)(const PollPtr &, const QJsonArray &);
};

// On success the step's handler gets the array and decides what comes next, so the order of the
// requests is set by the handlers, not here.
void send(const PollPtr &poll, const Step &step, const QUrlQuery &query)
{
    poll->api->requestArray(QLatin1String(step.path), query, poll->manager, [poll, step](const ZArrayReply &answer) {
        if (!answer.ok()) {
            poll->api->deactivate();
            qDebug().noquote() << step.errorText << answer.errorName;
            poll->done(Outcome{{}, false, answer.reason});
            return;
        }
        step.next(poll, *answer.array);
    });
}

// One key=id item per distinct text of the scripts' member, in the order
// first seen; a script without the member gives the empty id.
QUrlQuery idQuery(const QList<QJsonObject> &scripts, const char *member, const QString &key)
{
    ZJson::DistinctTexts ids;
    for (const QJsonObject &script : scripts)
        ids.add(ZJson::text(script.value(QLatin1String(member))));
    QUrlQuery query;
    for (const QString &id : ids.texts())
        RestQuery::addValue(query, key, id);
    return query;
}

// Each object by the text of its "id"; a later one with the same id wins.
QHash<QString, QJsonObject> byId(const QJsonArray &array)
{
    QHash<QString, QJsonObject> map;
    map.reserve(array.size());
    for (const QJsonValue &element : array) {
        const QJsonObject object = element.toObject();
        map.insert(ZJson::text(object.value(QLatin1String("id"))), object);
    }
    return map;
}

// Declared ahead so the Step constants below can point at handlers defined after them.
void onStocks(const PollPtr &poll, const QJsonArray &stocks);
void onPatients(const PollPtr &poll, const QJsonArray &patients);
void onScripts(const PollPtr &poll, const QJsonArray &scripts);

const Step scriptStep{"/Api/Script/Query", "Script Error:", &onScripts};
const Step patientStep{"/Api/Client/DispenseInfo", "Patient Error:", &onPatients};
const Step stockStep{"/Api/Stock/Query", "Stock Error:", &onStocks};

void onScripts(const PollPtr &poll, const QJsonArray &scripts)
{
    poll->scripts.reserve(scripts.size());
    for (const QJsonValue &script : scripts)
        poll->scripts.append(script.toObject());
    log(poll->prefix + QStringLiteral("    Found ") + QString::number(poll->scripts.size())
              + QStringLiteral(" script(s)"));
    // With no scripts, neither patients nor stocks are asked for, and done gets a default Outcome
    // with no items.
    if (poll->scripts.isEmpty()) {
        log(poll->prefix + QStringLiteral("    COMPLETE"));
        poll->done(Outcome{});
        return;
    }
    send(poll, patientStep, idQuery(poll->scripts, "patientID", QStringLiteral("ClientIDs")));
}

void onPatients(const PollPtr &poll, const QJsonArray &patients)
{
    poll->patients = byId(patients);
    // Asked for whatever the patients were, even none.
    send(poll, stockStep, idQuery(poll->scripts, "drugDispensedID", QStringLiteral("StockID")));
}

void onStocks(const PollPtr &poll, const QJsonArray &stocks)
{
    poll->stocks = byId(stocks);
    Outcome outcome;
    outcome.items.reserve(poll->scripts.size());
    for (const QJsonObject &script : qAsConst(poll->scripts)) {
        // An id the service did not return gives QHash's default, an empty object, which item()
        // accepts.
        const QJsonObject patient = poll->patients.value(ZJson::text(script.value(QLatin1String("patientID"))));
        const QJsonObject stock = poll->stocks.value(ZJson::text(script.value(QLatin1String("drugDispensedID"))));
        outcome.items.append(ZScriptMapping::item(script, patient, stock, poll->variant));
    }
    log(poll->prefix + QStringLiteral("    COMPLETE"));
    poll->done(outcome);
}

} // namespace

QUrlQuery scriptQuery(const QDateTime &from, const QDateTime &to)
{
    QUrlQuery query;
    // Compared with the local date: a window from 08:00 to today's 17:00 sends only
    // FromLastModified, so to is not sent at all; a window ending yesterday sends both dispensed
    // dates.
    if (to.date() == QDate::currentDate()) {
        query.addQueryItem(QStringLiteral("FromLastModified"), ZApi::queryDateTime(from));
    } else {
        query.addQueryItem(QStringLiteral("DispensedDateFrom"), ZApi::queryDateTime(from));
        query.addQueryItem(QStringLiteral("DispensedDateTo"), ZApi::queryDateTime(to));
    }
    return query;
}

void start(ZApi *api, QNetworkAccessManager *manager, ZScriptMapping::Variant variant,
           const QString &prefix, const QDateTime &from, const QDateTime &to,
           std::function<void(Outcome)> done)
{
    auto poll = std::make_shared<Poll>();
    poll->api = api;
    poll->manager = manager;
    poll->variant = variant;
    poll->prefix = prefix;
    poll->done = std::move(done);
    send(poll, scriptStep, scriptQuery(from, to));
}

} // namespace ZScriptPoll
