#pragma once

#include <KDSoapServer/KDSoapDelayedResponseHandle.h>
#include <KDSoapServer/KDSoapServerAuthInterface.h>
#include <KDSoapServer/KDSoapServerObjectInterface.h>

#include <QObject>

#include <memory>

struct MinfosStandInState;

// The object KDSoapServer makes for its thread. It checks each request's
// credentials and hands the request to a fresh object of the service whose
// path it was sent to; a service object that answers later (a delay, a
// silence) lives until then, as a child of the router.
class MinfosRouter : public QObject, public KDSoapServerObjectInterface, public KDSoapServerAuthInterface
{
    Q_OBJECT
    Q_INTERFACES(KDSoapServerObjectInterface KDSoapServerAuthInterface)

public:
    explicit MinfosRouter(std::shared_ptr<MinfosStandInState> state);

    bool validateAuthentication(const KDSoapAuthentication &auth, const QString &path) override;
    void processRequest(const KDSoapMessage &request, KDSoapMessage &response,
                        const QByteArray &soapAction) override;
    void processRequestWithPath(const KDSoapMessage &request, KDSoapMessage &response,
                                const QByteArray &soapAction, const QString &path) override;

    // For the service object serving the current request: its answer goes
    // out later through this handle (or never), so the object must stay.
    KDSoapDelayedResponseHandle delayResponse();

private:
    std::shared_ptr<MinfosStandInState> state;
    QString currentUser;
    bool delayed = false;
};
