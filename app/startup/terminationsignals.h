#pragma once

// On Unix a session that ends sends SIGTERM (and a terminal SIGINT/SIGHUP):
// turn them into an ordinary quit so shutdown is logged and orderly, as the
// window's "Exit" does. Nothing to do on Windows.
void quitOnTerminationSignals();

// Whether such a signal came. One that comes while start-up waits on a
// partner ends that wait (and the ones after it at once), but the quit it
// asked for is forgotten when the event loop starts: main asks again then.
bool terminationRequested();
