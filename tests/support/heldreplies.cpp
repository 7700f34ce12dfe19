/*
 * Hooks a gate onto the server for this object's life; on destruction unhooks it first, then
 * releases it.
 */
#include "heldreplies.h"

#include "httpserver.h"

HeldReplies::HeldReplies(HttpServer &server, int onlyReply)
    : server(server)
{
    gate.holdReply(onlyReply);
    server.setGate(&gate);
}

HeldReplies::~HeldReplies()
{
    server.setGate(nullptr);
    gate.release();
}
