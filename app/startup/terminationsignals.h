#pragma once

// On Unix a session that ends sends SIGTERM (and a terminal SIGINT/SIGHUP):
// turn them into an ordinary quit so shutdown is logged and orderly, as the
// window's "Exit" does. Nothing to do on Windows.
void quitOnTerminationSignals();
