#pragma once

#include "core/integrationapi.h"

#include <QDateTime>
#include <QList>
#include <QSignalSpy>
#include <QString>
#include <QTest>

#include <functional>

// How one asynchronous read ended for its caller; records it delivered
// are deleted with it.
template <typename Item>
struct ReadAnswer
{
    bool ok = false;
    QString reason;
    QList<Item *> items;
    ~ReadAnswer() { qDeleteAll(items); }
};

// Starts a read with start() and waits for its one answer, which must come
// after start() has returned (the handler asks first and listens then). The
// read was started with ignoreRemoved true, which comes back with it.
template <typename Item>
void waitForRead(IntegrationApi &api, const std::function<void()> &start,
                 void (IntegrationApi::*complete)(QList<Item *>, bool),
                 void (IntegrationApi::*failed)(QDateTime, QDateTime, bool, QString), ReadAnswer<Item> &result)
{
    QSignalSpy completeSpy(&api, complete);
    QSignalSpy failedSpy(&api, failed);
    start();
    QCOMPARE(completeSpy.count() + failedSpy.count(), 0);
    // A bound, not a timing: the largest reads take seconds on a loaded machine.
    QVERIFY(QTest::qWaitFor([&] { return completeSpy.count() + failedSpy.count() > 0; }, 60000));
    QTest::qWait(20);
    QCOMPARE(completeSpy.count() + failedSpy.count(), 1);
    result.ok = completeSpy.count() == 1;
    if (result.ok) {
        result.items = completeSpy.at(0).at(0).template value<QList<Item *>>();
        QCOMPARE(completeSpy.at(0).at(1).toBool(), true);
    } else {
        result.reason = failedSpy.at(0).at(3).toString();
        QCOMPARE(failedSpy.at(0).at(2).toBool(), true);
    }
}
