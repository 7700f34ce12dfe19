/*
 * Writes one line to the logger; without a logger the line is dropped.
 */
#include "minfoslog.h"

#include "log/logger.h"

namespace Minfos {

void log(const QString &line)
{
    if (Logger *logger = Logger::instance())
        logger->write(line);
}

} // namespace Minfos
