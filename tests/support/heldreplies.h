#pragma once

#include "standingate.h"

class HttpServer;

// A loopback server's replies held back for one scope: every one (or only
// the n-th from now, counted from 1) waits until release() or the end of the
// scope. A test acts while a request is surely unanswered, instead of
// guessing how long a delayed answer takes on a busy machine.
class HeldReplies
{
public:
    explicit HeldReplies(HttpServer &server, int onlyReply = 0);
    ~HeldReplies();
    HeldReplies(const HeldReplies &) = delete;
    HeldReplies &operator=(const HeldReplies &) = delete;

    // Answers the held replies and lets every later one through.
    void release() { gate.release(); }
    // The held replies not answered yet.
    int waiting() const { return gate.waiting(); }

private:
    HttpServer &server;
    StandInGate gate;
};
