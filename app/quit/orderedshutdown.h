#pragma once

// The first half of the agent's ordered shutdown, run on the main thread
// once its event loop has ended: the quit is raised (timers and the peers'
// intake stop, every waiting place answers its caller with a failure), and
// the pool work is given a bounded time to end. Only after it may the
// partners, the cloud client and the database go, and the single-instance
// lock and the peer port last of all.
namespace OrderedShutdown {

inline constexpr int poolWaitMs = 10000;

// True when every pool job ended within timeoutMs; otherwise the jobs still
// running are logged by name, and nothing a job can reach may be destroyed.
bool stopWork(int timeoutMs = poolWaitMs);

} // namespace OrderedShutdown
