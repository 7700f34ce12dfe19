#pragma once

#include "core/integrationapi.h"

// The smallest concrete integration: the base's own behaviour, plus a
// count of setEnabled calls to see that the virtual one runs.
class FakeIntegration : public IntegrationApi
{
    Q_OBJECT
public:
    using IntegrationApi::IntegrationApi;

    bool testConnection() override { return reachable; }
    bool refreshActive() override
    {
        setActive(testConnection());
        return isActive();
    }
    QString dispensingName() override { return QStringLiteral("fake"); }
    void setEnabled(bool value) override
    {
        ++setEnabledOverrideCalls;
        IntegrationApi::setEnabled(value);
    }

    bool reachable = true;
    int setEnabledOverrideCalls = 0;
};
