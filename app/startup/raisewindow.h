#pragma once

class QQmlApplicationEngine;

// Brings the main window to the front (made first if the agent started
// hidden), restored from the tray with its maximised or full-screen state
// kept; false when there is no window.
bool raiseMainWindow(QQmlApplicationEngine *engine);
