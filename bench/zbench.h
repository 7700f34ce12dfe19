#pragma once

// What the Z Software benchmarks share: the service's stand-in on loopback,
// a logged-in ZApi in the measured child, and the reference client, a plain
// QNetworkAccessManager that fetches the same URLs and parses or writes the
// same bodies. The "peak" they print is the measured child's memory growth
// over its start, which holds its parent's pages (the stand-in's bodies).
#include "benchprocess.h"
#include "plainget.h"

#include "rest/zapi.h"
#include "settings/appsettings.h"

#include "httpserver.h"
#include "testenvironment.h"

#include <QElapsedTimer>
#include <QDir>
#include <QEventLoop>
#include <QJsonArray>
#include <QFile>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QScopedPointer>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>

#include <cstdio>
#include <functional>

namespace ZBench {

inline const QString secret = QStringLiteral("bench-secret");

// Before the application object: a private home, and measured runs that
// log nothing of their own to the terminal.
inline void prepare()
{
    TestEnvironment::prepare();
    qputenv("QT_LOGGING_RULES", "default.debug=false;default.info=false");
}

inline void configure(HttpServer &server);

// Starts the stand-in and points the integration's settings at it.
inline bool startStandIn(HttpServer &server)
{
    if (!server.start()) {
        std::fprintf(stderr, "cannot start the stand-in\n");
        return false;
    }
    configure(server);
    return true;
}

// Stores the stand-in's address and a login secret; the stand-in answers
// the login.
inline void configure(HttpServer &server)
{
    // The agent's log makes the data folder the buffer files go to.
    QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    server.setReply("POST", "/Api/Login/user", HttpReply::json("{\"token\":\"bench\"}"));
    QScopedPointer<QSettings> settings(AppSettings::open());
    settings->setValue(QStringLiteral("Integration/zApiUrlString"), server.baseUrl().toString());
    settings->setValue(QStringLiteral("Integration/zApiLoginSecret"), secret);
    settings->setValue(QStringLiteral("Integration/zApiEnabled"), true);
    settings->setValue(QLatin1String(ZApi::requestTimeoutKey), 120000);
}

// A ZApi of the child, logged in to the stand-in.
inline bool login(ZApi &api)
{
    api.loadSettings();
    return runEventsUntil([&] { return api.isActive(); }, 10000);
}

// One GET of the reference client, its body whole.
inline QByteArray get(QNetworkAccessManager &manager, const QString &url)
{
    return plainGet(manager, QUrl(url));
}

// The URLs a run of ours sent to the given paths, in order, for the
// reference client to fetch the same.
inline QStringList sentUrls(const HttpServer &server, const QList<QByteArray> &paths)
{
    QStringList urls;
    for (const HttpRequest &request : server.requests()) {
        if (paths.contains(request.path))
            urls << server.baseUrl().toString() + QString::fromLatin1(request.path)
                        + (request.rawQuery.isEmpty() ? QString() : QLatin1Char('?') + QString::fromLatin1(request.rawQuery));
    }
    return urls;
}

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM").
inline long statusKiB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(QByteArray(field) + ':'))
            return line.mid(int(qstrlen(field)) + 1).trimmed().split(' ').value(0).toLong();
    }
    return 0;
}

// A measured child starts with its parent's resident pages (the stand-in's
// replies among them): what the work itself adds is the peak over the
// resident size at the start.
inline long &startKiB()
{
    static long kib = 0;
    return kib;
}

inline void markStart()
{
    startKiB() = statusKiB("VmRSS");
}

// A measured child's own clock for the work alone and its memory growth,
// written for the parent.
inline void writeSeconds(const QString &path, double seconds)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(QByteArray::number(seconds, 'f', 6) + ' ' + QByteArray::number(qlonglong(statusKiB("VmHWM") - startKiB())));
}

inline double readSeconds(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().split(' ').value(0).toDouble() : 0.0;
}

inline long readGrowthKiB(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().split(' ').value(1).toLong() : 0;
}

// The reference client's run: the URLs fetched one after the other, each
// body parsed whole; true when the arrays held expected elements in all.
inline bool fetchAndParse(const QStringList &urls, int expected, const QString &timeFile)
{
    markStart();
    QNetworkAccessManager manager;
    QElapsedTimer timer;
    timer.start();
    int elements = 0;
    for (const QString &url : urls)
        elements += QJsonDocument::fromJson(get(manager, url)).array().size();
    writeSeconds(timeFile, timer.nsecsElapsed() / 1e9);
    return elements == expected;
}

} // namespace ZBench
