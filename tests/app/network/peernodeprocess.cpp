/*
 * Runs a peer node as a child process and keeps the last values it reported. Each line read is
 * passed to take, which stores the port, poll intervals, peer count and names from lines with
 * those prefixes and ignores the rest. The wait helpers spin the event loop until a stored value
 * matches, so they only see lines handled while they wait.
 */
#include "peernodeprocess.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

PeerNodeProcess::PeerNodeProcess(QObject *parent)
    : ChildProcess(parent)
{
    connect(this, &ChildProcess::lineRead, this, &PeerNodeProcess::take);
}

QString PeerNodeProcess::nodePath()
{
    return QStringLiteral(TAVRIN_PEER_NODE_PATH);
}

void PeerNodeProcess::start(const QString &program, const QStringList &arguments, const QString &home,
                            const QProcessEnvironment &base)
{
    // The private environment must be in place before the base start, which launches the program
    // with it.
    environment() = privateEnvironment(home, base);
    ChildProcess::start(program, arguments);
}

void PeerNodeProcess::take(const QString &line)
{
    if (line.startsWith(QLatin1String("port "))) {
        serverPort = quint16(line.mid(5).toUInt());
    } else if (line.startsWith(QLatin1String("intervals "))) {
        lastIntervals = line.mid(10);
    } else if (line.startsWith(QLatin1String("count "))) {
        lastCount = line.section(QLatin1Char(' '), 1, 1).toInt();
        lastNames.clear();
        // A malformed list yields an empty array, leaving lastNames empty.
        const QJsonArray names =
            QJsonDocument::fromJson(line.section(QLatin1Char(' '), 2).toUtf8()).array();
        for (const auto &name : names)
            lastNames.append(name.toString());
    }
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
