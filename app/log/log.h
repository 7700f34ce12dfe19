#pragma once

#include <QString>

// One line to the process log (Logger::write); nothing before the log
// exists. Any thread. A header of its own, so that a file with a log()
// of its own does not meet this one by including the Logger.
void log(const QString &line);
