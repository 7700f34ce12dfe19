// Compound Direct's prescription poll: the scripts of a window, page by page.
#include "compounddirect.h"

#include "compounddirectmapping.h"
#include "core/restreply.h"
#include "log/log.h"

#include "records/integrationitem.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

// What one poll carries from page to page. Records it still holds when it
// goes (a failed poll, or an integration deleted mid-poll) are freed with it.
struct CompoundDirect::Poll
{
    QString prefix;
    QDateTime from;
    QDateTime to;
    bool ignoreRemoved = false;
    // The first page's query items; every later page sends them again,
    // followed by its token.
    QList<QPair<QString, QString>> query;
    QSet<QString> tokens;
    int page = 0;
    QList<IntegrationItem *> items;

    ~Poll() { qDeleteAll(items); }
};

QString CompoundDirect::logPrefix(const QDateTime &from, const QDateTime &to)
{
    return QStringLiteral("CompoundDirect::getScripts(") + from.toString(Qt::TextDate) + QStringLiteral(", ")
        + to.toString(Qt::TextDate) + QLatin1Char(')');
}

QList<QPair<QString, QString>> CompoundDirect::scriptsQueryItems(const QDateTime &from, const QDateTime &to)
{
    QList<QPair<QString, QString>> items;
    items.append({QStringLiteral("startDate"), queryDateTime(from)});
    // A window that ends today asks for everything since its start.
    if (to.date() != QDate::currentDate())
        items.append({QStringLiteral("endDate"), queryDateTime(to)});
    items.append({QStringLiteral("limit"), QLatin1String(pageLimit)});
    return items;
}

QUrlQuery CompoundDirect::pageQuery(const QList<QPair<QString, QString>> &items, const QString &nextToken)
{
    QUrlQuery query;
    for (const auto &item : items)
        query.addQueryItem(item.first, item.second);
    // The partner's token is opaque: "+", "/", "=" and "&" must reach it as
    // sent, and QUrlQuery alone would leave "+" for the server to read as a blank.
    if (!nextToken.isEmpty())
        RestQuery::addValue(query, QStringLiteral("nextToken"), nextToken);
    return query;
}

void CompoundDirect::getScripts(QDateTime from, QDateTime to, bool ignoreRemoved)
{
    const QString prefix = logPrefix(from, to);
    log(prefix + QStringLiteral("    START"));
    if (!from.isValid()) {
        log(prefix + QStringLiteral("    FAILED: Invalid fromDate"));
        failLater(from, to, ignoreRemoved, QStringLiteral("Invalid fromDate"));
        return;
    }
    auto poll = std::make_shared<Poll>();
    poll->prefix = prefix;
    poll->from = from;
    poll->to = to;
    poll->ignoreRemoved = ignoreRemoved;
    poll->query = scriptsQueryItems(from, to);
    sendScriptsQuery(poll, QString());
}

void CompoundDirect::sendScriptsQuery(const PollPtr &poll, const QString &nextToken)
{
    ++poll->page;
    QNetworkReply *reply = sendGetRequest(m_urlString, pageQuery(poll->query, nextToken));
    if (!reply) {
        // Only the object's own thread can send; the flag changes there too,
        // before the failure is reported.
        QMetaObject::invokeMethod(this, [this] { setActive(false); }, Qt::QueuedConnection);
        failPoll(poll, QStringLiteral("Page %1: no request could be sent").arg(poll->page));
        return;
    }
    // The reply belongs to this object's manager: it cannot outlive the object.
    RestReplyReader::collect(reply, [this, poll](const RestReply &answer) { onScriptsReply(poll, answer); });
}

void CompoundDirect::onScriptsReply(const PollPtr &poll, const RestReply &reply)
{
    if (!reply.ok()) {
        setActive(false);
        qDebug().noquote() << "Script Error:" << reply.errorName();
        failPoll(poll, QStringLiteral("Page %1: ").arg(poll->page) + reply.reason());
        return;
    }
    const QJsonDocument document = QJsonDocument::fromJson(reply.body);
    const QJsonObject root = document.object();
    const QJsonValue scripts = root.value(QLatin1String("scripts"));
    // Read as an empty last page, a broken answer would end the poll as if
    // every script had been read.
    if (!document.isObject() || !scripts.isArray()) {
        qDebug().noquote() << "Script Error:" << "Invalid response";
        failPoll(poll, QStringLiteral("Invalid response on page %1: not a JSON object with a \"scripts\" array")
                           .arg(poll->page));
        return;
    }
    const QJsonArray page = scripts.toArray();
    poll->items.reserve(poll->items.size() + page.size());
    for (const QJsonValue &script : page)
        poll->items.append(CompoundDirectMapping::item(script.toObject()));

    const QJsonValue token = root.value(QLatin1String("nextToken"));
    const QString nextToken = token.isString() ? token.toString() : QString();
    if (!nextToken.isEmpty()) {
        if (poll->tokens.contains(nextToken)) {
            qDebug().noquote() << "Script Error:" << "Repeated nextToken";
            failPoll(poll, QStringLiteral("Page %1 repeated an earlier nextToken").arg(poll->page));
            return;
        }
        poll->tokens.insert(nextToken);
        sendScriptsQuery(poll, nextToken);
        return;
    }

    log(poll->prefix + QStringLiteral("    Found ") + QString::number(poll->items.size())
        + QStringLiteral(" script(s)"));
    QList<IntegrationItem *> items;
    items.swap(poll->items);
    emit getScriptsComplete(items, poll->ignoreRemoved);
    log(poll->prefix + QStringLiteral("    COMPLETE"));
}

void CompoundDirect::failPoll(const PollPtr &poll, const QString &reason)
{
    qDeleteAll(poll->items);
    poll->items.clear();
    failLater(poll->from, poll->to, poll->ignoreRemoved, reason);
}

// A read that ends before its first request still answers after getScripts
// has returned: the handler asks first and listens then.
void CompoundDirect::failLater(const QDateTime &from, const QDateTime &to, bool ignoreRemoved,
                               const QString &reason)
{
    QMetaObject::invokeMethod(this, [this, from, to, ignoreRemoved, reason] {
        emit getScriptsFailed(from, to, ignoreRemoved, reason);
    }, Qt::QueuedConnection);
}
