#pragma once

#include <QObject>

#include <memory>

class QQmlEngine;
class QSettings;
class IntegrationHandler;
class LaunchOnStartup;

// The root object handed to QML as "Client". It creates and publishes the
// long-lived services and owns the application dialog's two settings.
class Client : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool sendCrashReports READ sendCrashReports WRITE setSendCrashReports NOTIFY sendCrashReportsChanged)
public:
    enum StartupRoles { No = 0, Yes = 1, Minimized = 2 };
    Q_ENUM(StartupRoles)

    Client(QQmlEngine *engine, QObject *parent = nullptr);
    ~Client() override;

    bool sendCrashReports() const { return m_sendCrashReports; }
    void setSendCrashReports(bool send);

    Q_INVOKABLE void setLaunchOnStartup(Client::StartupRoles role);
    Q_INVOKABLE int getLaunchOnStartup();

    // The program path written for launch on startup; tests point it elsewhere.
    static void setProgramPathForTesting(const QString &path);

signals:
    void sendCrashReportsChanged();

private:
    QQmlEngine *engine = nullptr;
    IntegrationHandler *integrationHandler = nullptr;
    QSettings *settings = nullptr;
    std::unique_ptr<LaunchOnStartup> runSettings;
    bool m_sendCrashReports = false;
};
