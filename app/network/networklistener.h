#pragma once

#include <QString>

// A receiver of the messages that peers send. Registers itself with the live
// NetworkManager for its whole life.
class NetworkListener
{
public:
    NetworkListener();
    virtual ~NetworkListener();
    NetworkListener(const NetworkListener &) = delete;
    NetworkListener &operator=(const NetworkListener &) = delete;

    virtual void onNetworkMessage(int type, QString text);
};
