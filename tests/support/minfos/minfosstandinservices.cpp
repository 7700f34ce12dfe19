#include "minfosstandinservices.h"

#include "minfosdefaultanswers.h"
#include "minfossoapnamespaces.h"
#include "minfosstandinstate.h"
#include "standingate.h"

#include "standin_CustomerService.h"
#include "standin_LegacyDataAccessService.h"
#include "standin_PharmacistService.h"
#include "standin_PrescriberService.h"
#include "standin_ProductService.h"
#include "standin_ScriptService.h"

#include <KDSoapClient/KDSoapAuthentication.h>
#include <KDSoapClient/KDSoapMessage.h>

#include <QTimer>

namespace {

// What a service object knows of the request it serves.
struct CallContext
{
    // Shared with the test's thread: the log the request joins, the rules that decide its answer,
    // and the gate.
    std::shared_ptr<MinfosStandInState> state;
    // The router that received the request; calling delayResponse() on it keeps this object alive
    // past processRequestWithPath.
    MinfosRouter *router = nullptr;
    QString service;
    QString path;
    QByteArray soapAction;
    // The user validateAuthentication() saw for this request.
    QString user;
};

// The common body of every operation: record the request, find its rule,
// then answer, fault, wait or keep silent. A fault set on this object
// reaches the reply through the router; a later answer goes out through
// the router's delayed-response handle, after which this object goes.
template <class Base>
class StandInService : public Base
{
public:
    explicit StandInService(CallContext c) : context(std::move(c)) {}

protected:
    // Response is the generated response type, and send replies later through a handle. The
    // returned value is the immediate answer; a default Response is returned whenever a fault was
    // set or the reply was deferred.
    template <class Response, class Request, class Send>
    Response serve(const char *operation, const Request &request, Send send)
    {
        MinfosRequest logged;
        logged.service = context.service;
        logged.operation = QLatin1String(operation);
        logged.path = context.path;
        logged.soapAction = context.soapAction;
        logged.user = context.user;
        logged.arguments = MinfosStandInAnswers::decodeArguments(request);
        logged.wrapper = request;
        // The request is numbered and logged before its rule is looked at, so silenced and faulted
        // calls are still counted and seen by waitForRequests().
        const MinfosRule rule = context.state->take(std::move(logged));

        Response response;
        switch (rule.kind) {
        // The handle is dropped, so no reply is ever sent. Because the router was told the reply
        // is delayed, this object stays alive as its child.
        case MinfosRule::Kind::Silence:
            context.router->delayResponse();
            return Response();
        case MinfosRule::Kind::Fault:
            // With no delay, the fault set here reaches the reply through the router's
            // doneProcessingRequestWithPath().
            if (rule.delayMs <= 0) {
                this->setFault(rule.faultCode, rule.faultText);
                return Response();
            }
            // A delayed fault is built as a SOAP 1.1 fault message and sent through the handle. It
            // never passes the gate, which only holds answers that are not faults.
            answerLater(rule.delayMs, [this, rule](const KDSoapDelayedResponseHandle &handle) {
                KDSoapMessage fault;
                fault.createFaultMessage(rule.faultCode, rule.faultText, KDSoap::SOAP1_1);
                this->sendDelayedResponse(handle, fault);
            });
            return Response();
        case MinfosRule::Kind::Answer:
            // The pointer form of any_cast gives null on a type mismatch instead of throwing. A
            // rule built from another operation's response therefore becomes a Server fault, e.g.
            // "…is not a GetScriptsResponse".
            if (const Response *typed = std::any_cast<Response>(&rule.answer)) {
                response = *typed;
            } else {
                this->setFault(QStringLiteral("Server"),
                               QStringLiteral("stand-in: the rule's answer is not a %1Response").arg(QLatin1String(operation)));
                return Response();
            }
            break;
        // OmitResult leaves the Response default-constructed, so no result element is set.
        case MinfosRule::Kind::OmitResult:
            break;
        case MinfosRule::Kind::Default:
        case MinfosRule::Kind::LegacyError:
            // The typed null pointer only selects the defaultAnswer overload for this Response
            // type. For LegacyError the default answer then gets the rule's Error text, with its
            // rows kept or cleared according to keepRows.
            response = MinfosStandInAnswers::defaultAnswer(*context.state, request, static_cast<Response *>(nullptr));
            if (rule.kind == MinfosRule::Kind::LegacyError)
                MinfosStandInAnswers::setLegacyError(response, rule.faultText, rule.keepRows);
            break;
        }
        // The gate pointer is copied under the lock, and pass() is called after the lock is
        // released.
        StandInGate *gate = nullptr;
        {
            QMutexLocker lock(&context.state->mutex);
            gate = context.state->gate;
        }
        if (gate) {
            // With a gate, the reply is always deferred. The gate decides when the continuation
            // runs, and the rule's delay then still applies (qMax turns a negative delay into 0).
            // Using this object as the timer's context means the send is dropped if the object is
            // gone.
            const KDSoapDelayedResponseHandle handle = context.router->delayResponse();
            const int delayMs = rule.delayMs;
            gate->pass(this, [this, send, response, handle, delayMs] {
                QTimer::singleShot(qMax(0, delayMs), this, [this, send, response, handle] {
                    send(handle, response);
                    this->deleteLater();
                });
            });
            return Response();
        }
        // With no gate, a positive delay defers the answer; zero or a negative delay answers at
        // once.
        if (rule.delayMs > 0) {
            answerLater(rule.delayMs, [send, response](const KDSoapDelayedResponseHandle &handle) {
                send(handle, response);
            });
            return Response();
        }
        // Returned to the generated server base, which sends it as the reply.
        return response;
    }

private:
    // Takes the handle at once, so the router keeps this object. After delayMs on this object's
    // thread, it lets answer send through the handle and then schedules this object's deletion.
    template <class Answer>
    void answerLater(int delayMs, Answer answer)
    {
        const KDSoapDelayedResponseHandle handle = context.router->delayResponse();
        QTimer::singleShot(delayMs, this, [this, handle, answer] {
            answer(handle);
            this->deleteLater();
        });
    }

    CallContext context;
};

// One operation: its server-base method, served by serve(), with the
// generated sender of a delayed reply.
#define MINFOS_STANDIN_OPERATION(NS, Op, op)                                                        \
    NS::TNS__##Op##Response op(const NS::TNS__##Op &request) override                               \
    {                                                                                               \
        return serve<NS::TNS__##Op##Response>(                                                      \
            #Op, request,                                                                           \
            [this](const KDSoapDelayedResponseHandle &handle, const NS::TNS__##Op##Response &reply) { \
                op##Response(handle, reply);                                                        \
            });                                                                                     \
    }

// Each MINFOS_STANDIN_OPERATION line overrides one server-base operation. It passes the
// operation's wire name to serve() and a sender that calls the generated <op>Response method with
// the handle.
class ScriptStandIn : public StandInService<MinfosServer::Script::ScriptServiceServerBase>
{
public:
    using StandInService::StandInService;
    MINFOS_STANDIN_OPERATION(MinfosServer::Script, SearchForScriptsByDispenseDate, searchForScriptsByDispenseDate)
    MINFOS_STANDIN_OPERATION(MinfosServer::Script, SearchForScriptsByCustomerCodes, searchForScriptsByCustomerCodes)
    MINFOS_STANDIN_OPERATION(MinfosServer::Script, SearchForScriptsByPrescriber, searchForScriptsByPrescriber)
    MINFOS_STANDIN_OPERATION(MinfosServer::Script, SearchForScriptsSinceTag, searchForScriptsSinceTag)
    MINFOS_STANDIN_OPERATION(MinfosServer::Script, GetScripts, getScripts)
    MINFOS_STANDIN_OPERATION(MinfosServer::Script, QueueRepeat, queueRepeat)
    MINFOS_STANDIN_OPERATION(MinfosServer::Script, CreateExtempScript, createExtempScript)
    MINFOS_STANDIN_OPERATION(MinfosServer::Script, QueueScriptTokens, queueScriptTokens)
};

class PharmacistStandIn : public StandInService<MinfosServer::Pharmacist::PharmacistServiceServerBase>
{
public:
    using StandInService::StandInService;
    MINFOS_STANDIN_OPERATION(MinfosServer::Pharmacist, SearchForPharmacistsByName, searchForPharmacistsByName)
    MINFOS_STANDIN_OPERATION(MinfosServer::Pharmacist, SearchForPharmacistsByRegistrationNumber,
                             searchForPharmacistsByRegistrationNumber)
    MINFOS_STANDIN_OPERATION(MinfosServer::Pharmacist, GetPharmacists, getPharmacists)
};

class PrescriberStandIn : public StandInService<MinfosServer::Prescriber::PrescriberServiceServerBase>
{
public:
    using StandInService::StandInService;
    MINFOS_STANDIN_OPERATION(MinfosServer::Prescriber, SearchForPrescriberByName, searchForPrescriberByName)
    MINFOS_STANDIN_OPERATION(MinfosServer::Prescriber, SearchForPrescriberByRegistrationNumber,
                             searchForPrescriberByRegistrationNumber)
    MINFOS_STANDIN_OPERATION(MinfosServer::Prescriber, GetPrescribers, getPrescribers)
};

class ProductStandIn : public StandInService<MinfosServer::Product::ProductServiceServerBase>
{
public:
    using StandInService::StandInService;
    MINFOS_STANDIN_OPERATION(MinfosServer::Product, GetProducts, getProducts)
    MINFOS_STANDIN_OPERATION(MinfosServer::Product, GetProductsByMnpns, getProductsByMnpns)
    MINFOS_STANDIN_OPERATION(MinfosServer::Product, GetProductsByBarcode, getProductsByBarcode)
    MINFOS_STANDIN_OPERATION(MinfosServer::Product, GetProductsByCategory, getProductsByCategory)
    MINFOS_STANDIN_OPERATION(MinfosServer::Product, GetProductsByCategorySinceTag, getProductsByCategorySinceTag)
    MINFOS_STANDIN_OPERATION(MinfosServer::Product, SearchForProductsByName, searchForProductsByName)
    MINFOS_STANDIN_OPERATION(MinfosServer::Product, UpdateStockOnHand, updateStockOnHand)
    MINFOS_STANDIN_OPERATION(MinfosServer::Product, SearchForProductsSinceTag, searchForProductsSinceTag)
    MINFOS_STANDIN_OPERATION(MinfosServer::Product, UpdateProducts, updateProducts)
    MINFOS_STANDIN_OPERATION(MinfosServer::Product, ConsumeProductItems, consumeProductItems)
    MINFOS_STANDIN_OPERATION(MinfosServer::Product, UpdateProductCategories, updateProductCategories)
    MINFOS_STANDIN_OPERATION(MinfosServer::Product, UpdateProductPreferredSupplier, updateProductPreferredSupplier)
    MINFOS_STANDIN_OPERATION(MinfosServer::Product, GetProductCategoriesByType, getProductCategoriesByType)
};

class CustomerStandIn : public StandInService<MinfosServer::Customer::CustomerServiceServerBase>
{
public:
    using StandInService::StandInService;
    MINFOS_STANDIN_OPERATION(MinfosServer::Customer, SearchForCustomersByName, searchForCustomersByName)
    MINFOS_STANDIN_OPERATION(MinfosServer::Customer, SearchForCustomersByFacility, searchForCustomersByFacility)
    MINFOS_STANDIN_OPERATION(MinfosServer::Customer, SearchForCustomersSinceTag, searchForCustomersSinceTag)
    MINFOS_STANDIN_OPERATION(MinfosServer::Customer, GetCustomers, getCustomers)
};

class LegacyStandIn : public StandInService<MinfosServer::Legacy::LegacyDataAccessServiceServerBase>
{
public:
    using StandInService::StandInService;
    MINFOS_STANDIN_OPERATION(MinfosServer::Legacy, LegacyFindRecord, legacyFindRecord)
    MINFOS_STANDIN_OPERATION(MinfosServer::Legacy, LegacyFindRecords, legacyFindRecords)
    MINFOS_STANDIN_OPERATION(MinfosServer::Legacy, LegacyFindNewerRecords, legacyFindNewerRecords)
};

// The service folders, which name both the path and the generated namespace.
const QStringList serviceNames = {QStringLiteral("Script"),   QStringLiteral("Pharmacist"),
                                  QStringLiteral("Prescriber"), QStringLiteral("Product"),
                                  QStringLiteral("Customer"), QStringLiteral("Legacy")};

// Returns null for a name it does not know, including the empty name left when no path matched.
// The router turns that into a Client fault.
QObject *createService(const CallContext &context)
{
    if (context.service == QLatin1String("Script"))
        return new ScriptStandIn(context);
    if (context.service == QLatin1String("Pharmacist"))
        return new PharmacistStandIn(context);
    if (context.service == QLatin1String("Prescriber"))
        return new PrescriberStandIn(context);
    if (context.service == QLatin1String("Product"))
        return new ProductStandIn(context);
    if (context.service == QLatin1String("Customer"))
        return new CustomerStandIn(context);
    if (context.service == QLatin1String("Legacy"))
        return new LegacyStandIn(context);
    return nullptr;
}

} // namespace

MinfosRouter::MinfosRouter(std::shared_ptr<MinfosStandInState> s) : state(std::move(s))
{
}

// The path is ignored, so every service takes the same credentials. The user is stored even when
// the check fails.
bool MinfosRouter::validateAuthentication(const KDSoapAuthentication &auth, const QString &)
{
    currentUser = auth.user();
    return state->checkCredentials(auth);
}

// Any request that reaches the router through this entry point, without a path, is refused with a
// Client fault naming the message.
void MinfosRouter::processRequest(const KDSoapMessage &request, KDSoapMessage &, const QByteArray &)
{
    setFault(QStringLiteral("Client"), QStringLiteral("No Minfos service at \"/\" for %1").arg(request.name()));
}

void MinfosRouter::processRequestWithPath(const KDSoapMessage &request, KDSoapMessage &response,
                                          const QByteArray &soapAction, const QString &path)
{
    // service stays empty unless the path matches a service, e.g. "/Script/ScriptService" selects
    // "Script".
    CallContext context{state, this, QString(), path, soapAction, currentUser};
    for (const QString &name : serviceNames) {
        if (path == QLatin1Char('/') + MinfosSoap::servicePath(name))
            context.service = name;
    }
    QObject *service = createService(context);
    // qobject_cast of null gives null, so an unknown path takes this branch too, and deleting null
    // does nothing.
    auto *serviceInterface = qobject_cast<KDSoapServerObjectInterface *>(service);
    if (!serviceInterface) {
        delete service;
        setFault(QStringLiteral("Client"), QStringLiteral("No Minfos service at \"%1\"").arg(path));
        return;
    }
    // Parenting to the router bounds the life of an object that defers or stays silent.
    service->setParent(this);
    // Reset for each request; the service object sets it through delayResponse() while processing.
    delayed = false;
    serviceInterface->processRequest(request, response, soapAction);
    // Carries a fault set on the service object over to this request's reply.
    doneProcessingRequestWithPath(*serviceInterface);
    // Objects that deferred their reply delete themselves after sending (or stay, if silent);
    // deleting them here would drop their pending timers and the gate's continuation.
    if (!delayed)
        delete service;
}

KDSoapDelayedResponseHandle MinfosRouter::delayResponse()
{
    delayed = true;
    return prepareDelayedResponse();
}
