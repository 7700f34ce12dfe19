#pragma once

#include "database/database.h"
#include "handler/integrationhandler.h"
#include "log/logger.h"
#include "network/networkmanager.h"
#include "partnerlist.h"
#include "settings/appsettings.h"

#include "odbcstandin.h"
#include "pgstandin.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QScopedPointer>
#include <QSettings>
#include <QSignalSpy>
#include <QStringList>

// The agent's own world for a partner's end-to-end test: the local
// database (the PostgreSQL stand-in behind real ODBC), the peer network on
// loopback links only, and the integration handler with every partner of
// the list. The partner's fixture answers under a newer SQL Server driver
// name, which the partner objects pick while the local database keeps its
// own.
class HandlerWorld
{
public:
    // Starts the stand-in and the agent's objects (children of owner), but
    // not yet the handler: the caller first stores the partner's settings.
    bool start(QObject *owner, const QString &partnerDriverLibrary)
    {
        if (!server.start()) {
            failure = server.errorText();
            return false;
        }
        new Logger(false, owner);
        {
            QScopedPointer<QSettings> settings(AppSettings::open());
            settings->setValue("Integration/tavrinIntegrationNetworkingActive", false);
        }
        network = new NetworkManager(nullptr, owner);
        database = new Database(owner);
        database->updateConnectionSettings(QStringLiteral("127.0.0.1"), QString::number(server.port()));
        server.setVersions(7, QStringLiteral("1.13.20"));
        if (!OdbcStandIn::addDriver(server.odbcIniFolder(), QStringLiteral("ODBC Driver 19 for SQL Server"),
                                    partnerDriverLibrary)) {
            failure = QStringLiteral("the partner's driver could not be listed");
            return false;
        }
        return true;
    }

    IntegrationHandler *makeHandler(QObject *owner)
    {
        handler = new IntegrationHandler(owner, nullptr, Partners::list());
        return handler;
    }

    // One poll of the window through the handler; whether it finished complete.
    bool pollPrescriptions(const QDateTime &from, const QDateTime &to)
    {
        QSignalSpy finished(handler, &IntegrationHandler::prescriptionPollFinished);
        handler->pollPrescriptions(from, to, false);
        return finished.wait(30000) && finished.at(0).at(0).toBool();
    }
    bool pollInvoices(const QDateTime &from, const QDateTime &to)
    {
        QSignalSpy finished(handler, &IntegrationHandler::invoicePollFinished);
        handler->pollInvoices(from, to, false);
        return finished.wait(30000) && finished.at(0).at(0).toBool();
    }

    // The partners the handler made before this one, in the list's order.
    QStringList madeBefore(QObject *partner) const
    {
        QStringList names;
        for (QObject *child : handler->children()) {
            if (child == partner)
                return names;
            if (auto *integration = qobject_cast<IntegrationApi *>(child))
                names << integration->dispensingName();
        }
        return {};
    }

    static QStringList column(const QJsonArray &rows, const char *name)
    {
        QStringList values;
        for (const QJsonValue &row : rows)
            values << row.toObject().value(QLatin1String(name)).toString();
        return values;
    }

    PgStandIn server;
    Database *database = nullptr;
    NetworkManager *network = nullptr;
    IntegrationHandler *handler = nullptr;
    QString failure;
};
