#pragma once

#include <functional>

class QQmlApplicationEngine;

// Called once the window is loaded, before the event loop runs.
using AgentStartedHook = std::function<void(QQmlApplicationEngine &engine)>;

// The whole life of the agent, from the command line to the ordered
// shutdown; the program's status. Test programs that must be the agent in
// every other respect pass started to put work in flight.
int runAgent(int argc, char *argv[], const AgentStartedHook &started = {});
