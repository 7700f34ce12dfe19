#include "peernodeprocess.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QJsonDocument>
#include <QTest>

PeerNodeProcess::PeerNodeProcess(QObject *parent)
    : QObject(parent)
{
    connect(&process, &QProcess::readyReadStandardOutput, this, &PeerNodeProcess::takeLines);
    connect(&process, &QProcess::readyReadStandardError, this,
            [this] { errors += process.readAllStandardError(); });
}

PeerNodeProcess::~PeerNodeProcess()
{
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(5000);
    }
}

QString PeerNodeProcess::nodePath()
{
    return QStringLiteral(TAVRIN_PEER_NODE_PATH);
}

void PeerNodeProcess::start(const QString &program, const QStringList &arguments, const QString &home,
                            const QProcessEnvironment &base)
{
    QProcessEnvironment env = base;
    for (const char *sub : {"config", "data", "cache", "runtime", "tmp"})
        QDir(home).mkpath(QString::fromLatin1(sub));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/runtime"));
    env.insert(QStringLiteral("TMPDIR"), home + QStringLiteral("/tmp"));
    process.setProcessEnvironment(env);
    process.start(program, arguments);
}

void PeerNodeProcess::command(const QString &line)
{
    process.write(line.toUtf8() + '\n');
}

void PeerNodeProcess::stop(int timeoutMs)
{
    if (process.state() == QProcess::NotRunning)
        return;
    command(QStringLiteral("quit"));
    if (!QTest::qWaitFor([this] { return process.state() == QProcess::NotRunning; }, timeoutMs)) {
        process.kill();
        process.waitForFinished(timeoutMs);
    }
}

void PeerNodeProcess::takeLines()
{
    partial += process.readAllStandardOutput();
    int end;
    while ((end = partial.indexOf('\n')) >= 0) {
        const QString line = QString::fromUtf8(partial.left(end));
        partial.remove(0, end + 1);
        received.append(line);
        if (line.startsWith(QLatin1String("port "))) {
            serverPort = quint16(line.mid(5).toUInt());
        } else if (line.startsWith(QLatin1String("intervals "))) {
            lastIntervals = line.mid(10);
        } else if (line.startsWith(QLatin1String("count "))) {
            lastCount = line.section(QLatin1Char(' '), 1, 1).toInt();
            lastNames.clear();
            const QJsonArray names =
                QJsonDocument::fromJson(line.section(QLatin1Char(' '), 2).toUtf8()).array();
            for (const auto &name : names)
                lastNames.append(name.toString());
        }
    }
}

bool PeerNodeProcess::waitForLine(const QString &prefix, int timeoutMs)
{
    return QTest::qWaitFor(
        [&] {
            for (const QString &line : qAsConst(received)) {
                if (line.startsWith(prefix))
                    return true;
            }
            return false;
        },
        timeoutMs);
}

bool PeerNodeProcess::waitForCount(int count, int timeoutMs)
{
    return QTest::qWaitFor([&] { return lastCount == count; }, timeoutMs);
}

bool PeerNodeProcess::waitForIntervals(int prescriptionMs, int invoiceMs, int timeoutMs)
{
    const QString wanted = QStringLiteral("%1 %2").arg(prescriptionMs).arg(invoiceMs);
    return QTest::qWaitFor([&] { return lastIntervals == wanted; }, timeoutMs);
}
