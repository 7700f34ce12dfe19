#include "handler/pollround.h"
#include "handler/readqueue.h"

#include "testenvironment.h"

#include <QtTest>

#include <memory>

namespace {

// Each read's window ends at its own minute, which names it in the steps.
QDateTime minute(int m)
{
    return QDateTime(QDate(2026, 3, 4), QTime(10, m), Qt::UTC);
}

} // namespace

// The reads of one kind asked of one partner, and which read each answer
// belongs to. Steps are written as text so that the cases read as a story:
//   "start A"      a timer round's read (window ending at A's minute) asks;
//                  "peer A" a peer's read (never replaced)
//   "answer"       a records answer comes back (no window in it)
//   "fail A"       a failure for A's window comes back
//   "timeout A"    A's round gives up on its read
// After each answer step the read it went to is logged ("A", or "-" for
// none); the expected text lists those in order, and "started A" when a
// read takes the slot.
class TestReadQueue : public QObject
{
    Q_OBJECT

private slots:
    void answersFindTheirReads_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("one read, one answer")
            << QStringList{"start A", "answer"} << QStringList{"started A", "A"};
        QTest::newRow("a second read waits for the slot")
            << QStringList{"start A", "peer B", "answer", "answer"}
            << QStringList{"started A", "A", "started B", "B"};
        // The time-out frees the slot; the late answer goes to the late read
        // and the read that took the slot keeps waiting for its own.
        QTest::newRow("late answer, then the next read's")
            << QStringList{"start A", "timeout A", "start B", "answer", "answer"}
            << QStringList{"started A", "started B", "A", "B"};
        // A failure names its window, whatever the order.
        QTest::newRow("the next read fails first, the late one answers after")
            << QStringList{"start A", "timeout A", "start B", "fail B", "answer"}
            << QStringList{"started A", "started B", "B", "A"};
        QTest::newRow("the late read fails")
            << QStringList{"start A", "timeout A", "start B", "fail A", "answer"}
            << QStringList{"started A", "started B", "A", "B"};
        // A's answer was lost: B's answer went to A, then B timed out. B is
        // not kept as late, so C's answer is C's, not shifted.
        QTest::newRow("a lost answer does not shift the later ones")
            << QStringList{"start A", "timeout A", "start B", "answer", "timeout B", "start C", "answer"}
            << QStringList{"started A", "started B", "A", "started C", "C"};
        QTest::newRow("an answer no read waits for")
            << QStringList{"answer"} << QStringList{"-"};
        // A newer timer read takes the place of the one still waiting; a
        // peer's read keeps its place.
        QTest::newRow("a waiting timer read is replaced")
            << QStringList{"start A", "start B", "peer P", "start C", "answer", "answer", "answer"}
            << QStringList{"started A", "replaced B", "A", "started C", "C", "started P", "P"};
        QTest::newRow("a waiting read of a round that gave up is dropped")
            << QStringList{"start A", "peer B", "timeout B", "answer", "answer"}
            << QStringList{"started A", "A", "-"};
    }

    void answersFindTheirReads()
    {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, expected);
        ReadQueue queue;
        std::map<QString, std::unique_ptr<PollRound>> rounds;
        QStringList seen;
        const auto nameOf = [&](const std::optional<ReadQueue::Read> &read) {
            for (const auto &[name, round] : rounds) {
                if (read && read->round == round.get())
                    return name;
            }
            return QStringLiteral("-");
        };
        const auto startNext = [&] {
            if (const auto next = queue.startNext())
                seen << QStringLiteral("started ") + nameOf(next);
        };
        for (const QString &step : qAsConst(steps)) {
            const QStringList words = step.split(QLatin1Char(' '));
            const QString name = words.value(1);
            const int m = name.isEmpty() ? 0 : name.at(0).unicode() - 'A';
            if (words.first() == QLatin1String("start") || words.first() == QLatin1String("peer")) {
                const bool timer = words.first() == QLatin1String("start");
                rounds[name] = std::make_unique<PollRound>(minute(m), timer, 60000);
                const ReadQueue::Read read{rounds[name].get(), minute(0), minute(m), false};
                std::optional<ReadQueue::Read> replaced;
                if (queue.enqueue(read, &replaced))
                    seen << QStringLiteral("started ") + name;
                if (replaced)
                    seen << QStringLiteral("replaced ") + nameOf(replaced);
            } else if (words.first() == QLatin1String("answer")) {
                seen << nameOf(queue.takeAnswer());
                startNext();
            } else if (words.first() == QLatin1String("fail")) {
                seen << nameOf(queue.takeAnswer(ReadQueue::Window{minute(0), minute(m)}));
                startNext();
            } else if (words.first() == QLatin1String("timeout")) {
                if (queue.abandon(rounds[name].get()))
                    startNext();
            }
        }
        QCOMPARE(seen, expected);
    }

    void lateReadsAreBounded()
    {
        ReadQueue queue;
        std::vector<std::unique_ptr<PollRound>> rounds;
        for (int i = 0; i < ReadQueue::maxLateReads + 3; ++i) {
            rounds.push_back(std::make_unique<PollRound>(minute(i), true, 60000));
            QVERIFY(queue.enqueue({rounds.back().get(), minute(0), minute(i), false}));
            QVERIFY(queue.abandon(rounds.back().get()));
        }
        QCOMPARE(queue.lateCount(), ReadQueue::maxLateReads);
    }
};

TAVRIN_TEST_CORE_MAIN(TestReadQueue)
#include "test_readqueue.moc"
