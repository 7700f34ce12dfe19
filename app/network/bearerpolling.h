#pragma once

// Every QNetworkAccessManager keeps Qt's bearer watcher alive, which by
// default rereads every network interface every ten seconds on a thread of
// its own and wakes the GUI thread with what it found, for as long as any
// manager exists (the partners keep theirs for the life of the process).
// All it keeps current is the manager's deprecated networkAccessible(),
// which nothing here reads; Qt 5.15 sends a request whatever that says, also
// when the network was down when the manager was made. Called before the
// first manager exists; an interval given in the environment is kept.
void stopBearerPolling();
