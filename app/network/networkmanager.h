#pragma once

#include <QList>
#include <QObject>

class NetworkListener;
class QQmlApplicationEngine;

// The one registry of LAN links. Reached through instance(); every sender
// does nothing while there is none.
class NetworkManager : public QObject
{
    Q_OBJECT
public:
    NetworkManager(QQmlApplicationEngine *engine, QObject *parent = nullptr);
    ~NetworkManager() override;

    static NetworkManager *instance();

    void sendMessage(int type, QString text);
    void addListener(NetworkListener *listener);
    void removeListener(NetworkListener *listener);

private:
    QList<NetworkListener *> listeners;
};
