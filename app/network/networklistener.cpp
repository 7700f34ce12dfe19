/*
 * Construction registers the listener with the live manager and destruction unregisters it;
 * without a manager neither happens, and the default handler ignores messages.
 */
#include "network/networklistener.h"

#include "network/networkmanager.h"

NetworkListener::NetworkListener()
{
    if (NetworkManager *manager = NetworkManager::instance())
        manager->addListener(this);
}

NetworkListener::~NetworkListener()
{
    if (NetworkManager *manager = NetworkManager::instance())
        manager->removeListener(this);
}

void NetworkListener::onNetworkMessage(int, QString)
{
}
