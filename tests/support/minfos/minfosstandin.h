#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <any>
#include <climits>
#include <functional>
#include <memory>

class QObject;
class QThread;
class KDSoapServer;
class StandInGate;
struct MinfosPharmacy;
struct MinfosStandInState;

// One request as the stand-in decoded it, after HTTP authentication.
struct MinfosRequest
{
    QString service;        // "Script", "Product", ...: the folder of its WSDL
    QString operation;      // wire name, "GetScripts"
    QString path;           // "/Script/ScriptService"
    QByteArray soapAction;  // as sent
    QString user;           // the HTTP user it authenticated as
    int call = 0;           // 1 for the operation's first call, 2 for the next, ...
    // LegacyFindRecords: the legacy table searched, and 1 for the first
    // search of that table, 2 for the next, ... (empty and 0 elsewhere).
    QString table;
    int tableCall = 0;
    // The arguments of the operations the agent sends, by element name:
    // code lists as QVariantList of int ("ScriptCodes", "ProductCodes", ...),
    // flags as bool, date-times as their text, Legacy key fields as
    // QVariantList of "Name=Value" texts. An element that was not sent has no
    // entry, so "never set" and "empty" stay apart.
    QVariantMap arguments;
    // The decoded request wrapper: MinfosServer::<Service>::TNS__<Operation>.
    std::any wrapper;

    template <class Wrapper>
    Wrapper as() const { return std::any_cast<Wrapper>(wrapper); }
};

// What the stand-in does with the calls of one operation. Rules are tried in
// the order added; the first whose call range holds the call applies. A
// LegacyFindRecords rule may be limited to one table: its call range then
// counts the searches of that table. A call
// that no rule takes gets the default answer: the fixture pharmacy's for
// the operations the agent sends, an empty response for the others.
struct MinfosRule
{
    enum class Kind {
        Default,        // the default answer (after delayMs, if set)
        Answer,         // the typed response in answer
        OmitResult,     // a response without its result element
        Fault,          // a SOAP fault
        Silence,        // the request is read and never answered
        LegacyError,    // LegacyFindRecords: the default answer with Error set
    };

    Kind kind = Kind::Default;
    std::any answer;                // a MinfosServer::<Service>::TNS__<Operation>Response
    QString faultCode;
    QString faultText;              // also the Error text of LegacyError
    bool keepRows = true;           // LegacyError: rows still sent beside the Error
    int delayMs = 0;
    int firstCall = 1;
    int lastCall = INT_MAX;
    QString table;                  // LegacyFindRecords: only searches of this table
    // Only requests whose decoded arguments pass (MinfosRequest::arguments);
    // the call range still counts every call of the operation (or table).
    std::function<bool(const QVariantMap &arguments)> predicate;

    static MinfosRule fault(const QString &code, const QString &text);
    static MinfosRule silence();
    static MinfosRule delay(int ms);
    static MinfosRule omitResult();
    static MinfosRule legacyError(const QString &text, bool keepRows = true);
    template <class Response>
    static MinfosRule answerWith(const Response &response)
    {
        MinfosRule rule;
        rule.kind = Kind::Answer;
        rule.answer = response;
        return rule;
    }

    // Limits the rule to calls first..last of its operation (1-based).
    MinfosRule &onCalls(int first, int last = INT_MAX);
    MinfosRule &onCall(int call) { return onCalls(call, call); }
    // Waits before answering or faulting.
    MinfosRule &after(int ms);
    // Applies to the searches of one legacy table only.
    MinfosRule &forTable(const QString &legacyTable);
    // Applies only to requests whose arguments pass.
    MinfosRule &onlyIf(std::function<bool(const QVariantMap &arguments)> test);
};

// The Minfos SOAP services on loopback: a KDSoapServer on a thread of its
// own, so that a client blocking the test's thread (a blocking call, a
// nested event loop) is still answered. Requests are routed by path
// ("/Script/ScriptService", ...) to service objects derived from the server
// bases generated from the same WSDL files as the client. Every request
// must pass HTTP Basic authentication with the stand-in's credentials.
// The six services answer from one in-memory fixture pharmacy unless a
// rule says otherwise. All members may be called from any thread.
class MinfosStandIn
{
public:
    MinfosStandIn();
    ~MinfosStandIn();
    MinfosStandIn(const MinfosStandIn &) = delete;
    MinfosStandIn &operator=(const MinfosStandIn &) = delete;

    // Listens on address (127.0.0.1 or any 127.0.0.x), on port or a free one.
    bool start(const QHostAddress &address = QHostAddress(QHostAddress::LocalHost), quint16 port = 0);
    // Closes the server and every open connection.
    void stop();
    QString errorText() const;
    QHostAddress address() const;
    quint16 port() const;
    // "http://127.0.0.1:<port>": what the agent's Minfos URL setting holds.
    QString baseUrl() const;
    // The base URL, "/" and the service's path.
    QString endPoint(const QString &service) const;

    // The HTTP credentials every request must carry.
    void setCredentials(const QString &user, const QString &password);
    QString user() const;
    QString password() const;
    // 401 answers sent (a client's first request always gets one), and of
    // those the ones to requests that carried a wrong user or password.
    int challengesSent() const;
    int refusedLogins() const;

    // Every answer that is not a fault then passes gate (not owned; null:
    // none), so that a test can hold or slow the whole service.
    void setGate(StandInGate *gate);

    void addRule(const QString &service, const QString &operation, const MinfosRule &rule);
    // Replaces the operation's rules with this one.
    void setRule(const QString &service, const QString &operation, const MinfosRule &rule);
    void clearRules();

    QList<MinfosRequest> requests() const;
    QList<MinfosRequest> requests(const QString &service, const QString &operation) const;
    // The LegacyFindRecords requests of one table.
    QList<MinfosRequest> legacyRequests(const QString &table) const;
    int requestCount() const;
    void clearRequests();
    // Runs the caller's event loop until count requests have been decoded or
    // timeoutMs passed.
    bool waitForRequests(int count, int timeoutMs = 5000) const;

    // The fixture pharmacy the default answers come from (minfospharmacy.h):
    // edit changes it in place, under the lock the server's thread reads it
    // under.
    void editPharmacy(const std::function<void(MinfosPharmacy &)> &edit);
    MinfosPharmacy pharmacy() const;

private:
    std::shared_ptr<MinfosStandInState> state;
    QThread *thread = nullptr;
    QObject *anchor = nullptr;      // lives in the server's thread
    KDSoapServer *server = nullptr;
    QHostAddress m_address;
    quint16 m_port = 0;
    QString m_error;
};
