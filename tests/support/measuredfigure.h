#pragma once

#include <QLocale>
#include <QString>

#include <cstdio>

// A figure a test measured (a time, a size, memory), on the error stream
// beside the test's own output: one "figure: " line.
inline void figure(const QString &text)
{
    std::fprintf(stderr, "figure: %s\n", qPrintable(text));
}

// A size in binary units: "16.0 MB" for 16 MiB.
inline QString mib(qint64 bytes)
{
    return QLocale::c().formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat);
}
