#include "minfosstandin.h"

#include "minfossoapnamespaces.h"
#include "minfosstandinservices.h"
#include "minfosstandinstate.h"

#include <KDSoapClient/KDSoapAuthentication.h>
#include <KDSoapServer/KDSoapServer.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

namespace {

class MinfosSoapServer : public KDSoapServer
{
public:
    explicit MinfosSoapServer(std::shared_ptr<MinfosStandInState> s) : state(std::move(s))
    {
        setUse(KDSoapMessage::LiteralUse);
        // Every service has a path of its own; "/" serves none.
        setPath(QStringLiteral("/"));
    }

    // Every server object it creates gets the same shared state, so all connections see one
    // pharmacy, rule set and log.
    QObject *createServerObject() override { return new MinfosRouter(state); }

private:
    std::shared_ptr<MinfosStandInState> state;
};

QString ruleKey(const QString &service, const QString &operation)
{
    // Rules and call counts are keyed "service/operation"; take appends "/table" for the per-table
    // counts.
    return service + QLatin1Char('/') + operation;
}

} // namespace

bool MinfosStandInState::checkCredentials(const KDSoapAuthentication &auth)
{
    QMutexLocker lock(&mutex);
    if (auth.user() == user && auth.password() == password)
        return true;
    // Every failed check counts as a challenge, but only one that sent a user or password counts
    // as refused, so an attempt without credentials adds to challenges alone.
    ++challenges;
    if (!auth.user().isEmpty() || !auth.password().isEmpty())
        ++refused;
    return false;
}

MinfosRule MinfosStandInState::take(MinfosRequest request)
{
    QMutexLocker lock(&mutex);
    const QString key = ruleKey(request.service, request.operation);
    // Counts start at 1 for each operation and rise even for requests that no rule matches;
    // clearRequests resets them.
    request.call = ++calls[key];
    request.table = request.arguments.value(QStringLiteral("Table")).toString();
    // Only requests whose arguments name a Table get a per-table count, and rules tied to a table
    // match against that count.
    if (!request.table.isEmpty())
        request.tableCall = ++calls[key + QLatin1Char('/') + request.table];
    MinfosRule chosen;
    // Rules are tried in the order added and the first match wins; when none matches, a
    // default-constructed rule is returned.
    for (const MinfosRule &rule : rules.value(key)) {
        if (!rule.table.isEmpty() && rule.table != request.table)
            continue;
        if (rule.predicate && !rule.predicate(request.arguments))
            continue;
        const int call = rule.table.isEmpty() ? request.call : request.tableCall;
        if (call >= rule.firstCall && call <= rule.lastCall) {
            chosen = rule;
            break;
        }
    }
    // The request is logged with its counts and table filled in, whichever rule was picked.
    log.append(std::move(request));
    return chosen;
}

MinfosRule MinfosRule::fault(const QString &code, const QString &text)
{
    MinfosRule rule;
    rule.kind = Kind::Fault;
    rule.faultCode = code;
    rule.faultText = text;
    return rule;
}

MinfosRule MinfosRule::silence()
{
    MinfosRule rule;
    rule.kind = Kind::Silence;
    return rule;
}

MinfosRule MinfosRule::delay(int ms)
{
    MinfosRule rule;
    // Only delayMs is set; kind stays as a default-constructed rule has it.
    rule.delayMs = ms;
    return rule;
}

MinfosRule MinfosRule::omitResult()
{
    MinfosRule rule;
    rule.kind = Kind::OmitResult;
    return rule;
}

MinfosRule MinfosRule::legacyError(const QString &text, bool keepRows)
{
    MinfosRule rule;
    rule.kind = Kind::LegacyError;
    rule.faultText = text;
    rule.keepRows = keepRows;
    return rule;
}

MinfosRule &MinfosRule::onCalls(int first, int last)
{
    // Calls are counted from 1 and both ends are included: onCalls(2, 3) matches the second and
    // third calls.
    firstCall = first;
    lastCall = last;
    return *this;
}

MinfosRule &MinfosRule::after(int ms)
{
    delayMs = ms;
    return *this;
}

MinfosRule &MinfosRule::forTable(const QString &legacyTable)
{
    table = legacyTable;
    return *this;
}

MinfosRule &MinfosRule::onlyIf(std::function<bool(const QVariantMap &arguments)> test)
{
    predicate = std::move(test);
    return *this;
}

MinfosStandIn::MinfosStandIn() : state(std::make_shared<MinfosStandInState>())
{
}

MinfosStandIn::~MinfosStandIn()
{
    stop();
}

bool MinfosStandIn::start(const QHostAddress &address, quint16 port)
{
    // A second start does nothing more and reports whether the first one got a port.
    if (thread)
        return m_port != 0;
    thread = new QThread;
    thread->setObjectName(QStringLiteral("MinfosStandIn"));
    anchor = new QObject;
    anchor->moveToThread(thread);
    thread->start();
    // The blocking call makes start return only once the server exists and has tried to listen on
    // its thread; when listen fails, m_port stays 0 and m_error holds the server's error text.
    QMetaObject::invokeMethod(
        anchor,
        [this, address, port] {
            server = new MinfosSoapServer(state);
            if (server->listen(address, port)) {
                m_address = server->serverAddress();
                m_port = server->serverPort();
            } else {
                m_error = server->errorString();
            }
        },
        Qt::BlockingQueuedConnection);
    return m_port != 0;
}

void MinfosStandIn::stop()
{
    if (!thread)
        return;
    QMetaObject::invokeMethod(
        anchor,
        [this] {
            // Close the open connections first: the server leaves the
            // sockets of connections still open when it goes.
            server->suspend();
            delete server;
            server = nullptr;
        },
        Qt::BlockingQueuedConnection);
    // The thread is ended and joined before the anchor is deleted, and m_port is reset; because
    // thread is cleared, a later start runs afresh.
    thread->quit();
    thread->wait();
    delete anchor;
    delete thread;
    anchor = nullptr;
    thread = nullptr;
    m_port = 0;
}

QString MinfosStandIn::errorText() const
{
    return m_error;
}

QHostAddress MinfosStandIn::address() const
{
    return m_address;
}

quint16 MinfosStandIn::port() const
{
    return m_port;
}

QString MinfosStandIn::baseUrl() const
{
    return QStringLiteral("http://%1:%2").arg(m_address.toString()).arg(m_port);
}

QString MinfosStandIn::endPoint(const QString &service) const
{
    return baseUrl() + QLatin1Char('/') + MinfosSoap::servicePath(service);
}

void MinfosStandIn::setCredentials(const QString &user, const QString &password)
{
    QMutexLocker lock(&state->mutex);
    state->user = user;
    state->password = password;
}

QString MinfosStandIn::user() const
{
    QMutexLocker lock(&state->mutex);
    return state->user;
}

QString MinfosStandIn::password() const
{
    QMutexLocker lock(&state->mutex);
    return state->password;
}

int MinfosStandIn::challengesSent() const
{
    QMutexLocker lock(&state->mutex);
    return state->challenges;
}

int MinfosStandIn::refusedLogins() const
{
    QMutexLocker lock(&state->mutex);
    return state->refused;
}

void MinfosStandIn::addRule(const QString &service, const QString &operation, const MinfosRule &rule)
{
    QMutexLocker lock(&state->mutex);
    // addRule puts the rule after those already given for the operation, so earlier rules still
    // win; setRule replaces them all.
    state->rules[ruleKey(service, operation)].append(rule);
}

void MinfosStandIn::setRule(const QString &service, const QString &operation, const MinfosRule &rule)
{
    QMutexLocker lock(&state->mutex);
    state->rules[ruleKey(service, operation)] = {rule};
}

void MinfosStandIn::setGate(StandInGate *gate)
{
    QMutexLocker lock(&state->mutex);
    state->gate = gate;
}

void MinfosStandIn::clearRules()
{
    QMutexLocker lock(&state->mutex);
    state->rules.clear();
}

QList<MinfosRequest> MinfosStandIn::requests() const
{
    QMutexLocker lock(&state->mutex);
    return state->log;
}

QList<MinfosRequest> MinfosStandIn::requests(const QString &service, const QString &operation) const
{
    QMutexLocker lock(&state->mutex);
    QList<MinfosRequest> matching;
    for (const MinfosRequest &request : state->log) {
        if (request.service == service && request.operation == operation)
            matching << request;
    }
    return matching;
}

QList<MinfosRequest> MinfosStandIn::legacyRequests(const QString &table) const
{
    QMutexLocker lock(&state->mutex);
    QList<MinfosRequest> matching;
    for (const MinfosRequest &request : state->log) {
        if (request.operation == QLatin1String("LegacyFindRecords") && request.table == table)
            matching << request;
    }
    return matching;
}

int MinfosStandIn::requestCount() const
{
    QMutexLocker lock(&state->mutex);
    return state->log.size();
}

void MinfosStandIn::clearRequests()
{
    QMutexLocker lock(&state->mutex);
    state->log.clear();
    // Call counts are cleared with the log, so onCalls ranges count from the first request after
    // this.
    state->calls.clear();
}

void MinfosStandIn::editPharmacy(const std::function<void(MinfosPharmacy &)> &edit)
{
    QMutexLocker lock(&state->mutex);
    // The edit runs while the state mutex is held, so no request is answered while the edit is
    // under way.
    edit(state->pharmacy);
}

MinfosPharmacy MinfosStandIn::pharmacy() const
{
    QMutexLocker lock(&state->mutex);
    // Returns a copy taken under the mutex, so later requests do not change what the caller holds.
    return state->pharmacy;
}

bool MinfosStandIn::waitForRequests(int count, int timeoutMs) const
{
    // Polls the log, running this thread's events between checks; returns false once timeoutMs
    // passes with fewer than count requests logged.
    QDeadlineTimer deadline(timeoutMs);
    while (requestCount() < count) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}
