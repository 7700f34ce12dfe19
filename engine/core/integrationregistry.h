#pragma once

#include <QMap>
#include <QPointer>
#include <QString>

class IntegrationApi;

// The handler's registry: dispensingName -> integration, iterated in key
// order. The integrations are the handler's children; a pointer turns null
// when its integration is gone.
using IntegrationRegistry = QMap<QString, QPointer<IntegrationApi>>;
