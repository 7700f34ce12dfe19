#pragma once

#include <KDSoapClient/KDSoapMessage.h>

#include <QObject>
#include <QString>

namespace Minfos {

// The answer to one targeted product load of the service provider, and to
// no other: the caller makes a ticket in its own thread, connects to it and
// hands it to createProdNoToProductHash(FromMnpn). Exactly one of the two
// signals comes, in the thread the load was started from; a ticket deleted
// before then hears nothing. The provider's own signals, which any load
// emits, stay for those that follow the provider's state.
class ProductLoadTicket : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    // The products asked for that the server has are in the storage.
    void done();
    // The load stopped at a fault; method is the provider's prefix and the
    // method the service reported, as in the provider's soapError.
    void failed(QString method, KDSoapMessage fault);
};

} // namespace Minfos
