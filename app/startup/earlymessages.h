#pragma once

// Qt's messages before the log exists. They reach the error stream as
// before; a fatal one (Qt's own "could not connect to display", a missing
// platform plug-in) is not a crash: its reason, with the warnings just
// before it, is written to the error stream and to the day log in the usual
// log folder, and the process ends with ExitStatus::cannotOpenDisplay
// instead of aborting. The log's own handler replaces this one once the log
// exists.
void installEarlyMessageHandler();
