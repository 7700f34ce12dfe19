#pragma once

// The agent's core around the integration handler, for end-to-end tests of
// a partner: the peer network (loopback links only, no discovery
// broadcast), the local database on the PostgreSQL stand-in, authorised by
// its handshake, and the handler made from the partner list. Header only:
// its users link the engine and the partners, the rest of the test support
// does not.
#include "core/partner.h"
#include "database/database.h"
#include "handler/integrationhandler.h"
#include "network/networkmanager.h"
#include "settings/appsettings.h"

#include "pgstandin.h"

#include <QScopedPointer>
#include <QSettings>

struct HandlerFixture
{
    NetworkManager *network = nullptr;
    Database *database = nullptr;
    IntegrationHandler *handler = nullptr;

    // Everything is made as a child of owner, the handler last, once the
    // partners' settings are stored. False when the handshake failed.
    bool start(PgStandIn &server, const PartnerList &partners, QObject *owner)
    {
        {
            QScopedPointer<QSettings> settings(AppSettings::open());
            settings->setValue(QStringLiteral("Integration/tavrinIntegrationNetworkingActive"), false);
        }
        network = new NetworkManager(nullptr, owner);
        database = new Database(owner);
        database->updateConnectionSettings(QStringLiteral("127.0.0.1"), QString::number(server.port()));
        server.setVersions(7, QStringLiteral("1.13.20"));
        if (!database->checkVersion())
            return false;
        handler = new IntegrationHandler(owner, nullptr, partners);
        return true;
    }
};
