#include "network/networkmanager.h"

#include <QPointer>

namespace {
QPointer<NetworkManager> g_manager;
}

NetworkManager::NetworkManager(QQmlApplicationEngine *, QObject *parent)
    : QObject(parent)
{
    g_manager = this;
}

NetworkManager::~NetworkManager() = default;

NetworkManager *NetworkManager::instance()
{
    return g_manager.data();
}

void NetworkManager::sendMessage(int, QString)
{
}

void NetworkManager::addListener(NetworkListener *listener)
{
    if (!listeners.contains(listener))
        listeners.append(listener);
}

void NetworkManager::removeListener(NetworkListener *listener)
{
    listeners.removeAll(listener);
}
