#pragma once

// What the Z Software benchmarks share: the service's stand-in on loopback,
// a logged-in ZApi in the measured child, and the reference client, a plain
// QNetworkAccessManager that fetches the same URLs and parses or writes the
// same bodies.
#include "benchprocess.h"

#include "rest/zapi.h"
#include "settings/appsettings.h"

#include "httpserver.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QFile>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QScopedPointer>
#include <QSettings>
#include <QTimer>

#include <cstdio>
#include <functional>

namespace ZBench {

inline const QString secret = QStringLiteral("bench-secret");

// Stores the stand-in's address and a login secret; the stand-in answers
// the login.
inline void configure(HttpServer &server)
{
    server.setReply("POST", "/Api/Login/user", HttpReply::json("{\"token\":\"bench\"}"));
    QScopedPointer<QSettings> settings(AppSettings::open());
    settings->setValue(QStringLiteral("Integration/zApiUrlString"), server.baseUrl().toString());
    settings->setValue(QStringLiteral("Integration/zApiLoginSecret"), secret);
    settings->setValue(QStringLiteral("Integration/zApiEnabled"), true);
    settings->setValue(QLatin1String(ZApi::requestTimeoutKey), 120000);
}

// Runs the event loop until done() or timeoutMs.
inline bool waitFor(const std::function<bool()> &done, int timeoutMs)
{
    QEventLoop loop;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    tick.start(1);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    if (!done())
        loop.exec();
    return done();
}

// A ZApi of the child, logged in to the stand-in.
inline bool login(ZApi &api)
{
    api.loadSettings();
    return waitFor([&] { return api.isActive(); }, 10000);
}

// One GET of the reference client, its body whole.
inline QByteArray get(QNetworkAccessManager &manager, const QString &url)
{
    QNetworkRequest request{QUrl(url)};
    request.setRawHeader("accept", "application/json");
    QNetworkReply *reply = manager.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const QByteArray body = reply->error() == QNetworkReply::NoError ? reply->readAll() : QByteArray();
    delete reply;
    return body;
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

inline void writeSeconds(const QString &path, double seconds);

// The reference client's run: the URLs fetched one after the other, each
// body parsed whole; true when the arrays held expected elements in all.
inline bool fetchAndParse(const QStringList &urls, int expected, const QString &timeFile)
{
    QNetworkAccessManager manager;
    QElapsedTimer timer;
    timer.start();
    int elements = 0;
    for (const QString &url : urls)
        elements += QJsonDocument::fromJson(get(manager, url)).array().size();
    writeSeconds(timeFile, timer.nsecsElapsed() / 1e9);
    return elements == expected;
}

// A measured child's own clock for the work alone, written for the parent.
inline void writeSeconds(const QString &path, double seconds)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(QByteArray::number(seconds, 'f', 6));
}

inline double readSeconds(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().toDouble() : 0.0;
}

} // namespace ZBench
