/*
 * Checks the contract of the integration base class through FakeIntegration: every flag starts
 * clear, each setter stores its value and notifies even when nothing changed, active only holds
 * while enabled, QML writes reach the setter, the default reads answer with empty lists from the
 * event loop, and the signals keep a fixed order. Receiver lives on the main thread and records
 * the thread each queued or re-emitted signal arrives on. The cross-thread tests emit from a
 * QtConcurrent pool thread, wait for that job to finish, and then let the main event loop deliver.
 */
#include <QMetaMethod>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QThread>
#include <QtConcurrent>
#include <QtTest>

#include "fakeintegration.h"
#include "testenvironment.h"

namespace {

// Builds an item whose only filled field is the given source id, so the queued read test can tell
// its items apart by that id.
IntegrationItem *script(const QString &sourceId)
{
    // One default string is passed for every text argument.
    const QString e;
    return new IntegrationItem(sourceId, e, e, QDate(), e, e, e, e, e, e, e, e, e, e, e, e, e, e,
                               e, e, e, e, e, e, e, e, e, e, e, e, QDate(), e, e, e, e, 0,
                               QDateTime(), e, e, 1.0, e);
}

} // namespace

// Lives on the main thread and records on which thread each signal arrived.
class Receiver : public QObject
{
    Q_OBJECT
public:
    QList<QThread *> threads;
    QList<QVariantList> calls;

public slots:
    void onScripts(QList<IntegrationItem *> items, bool ignoreRemoved)
    {
        threads << QThread::currentThread();
        // value(0) yields nullptr on an empty list, so an empty delivery records an empty id
        // instead of reading past the end.
        calls << QVariantList{items.size(), items.value(0) ? items[0]->integrationQueueSourceID()
                                                           : QString(),
                              ignoreRemoved};
        // The slot deletes the delivered items, so the items created on the pool thread are freed
        // here on the main thread.
        qDeleteAll(items);
    }
    void onInvoices(QList<IntegrationInvoiceItem *> items, bool ignoreRemoved)
    {
        threads << QThread::currentThread();
        calls << QVariantList{items.size(), ignoreRemoved};
        qDeleteAll(items);
    }
    void onScriptsFailed(QDateTime from, QDateTime to, bool ignoreRemoved, QString reason)
    {
        threads << QThread::currentThread();
        calls << QVariantList{from, to, ignoreRemoved, reason};
    }
    void onExtraction(QString fileName, QString fileNameZip, QDateTime dateTime,
                      bool isInitialUpload, QString fileType, QString dispensingName, QString token)
    {
        threads << QThread::currentThread();
        calls << QVariantList{fileName, fileNameZip, dateTime, isInitialUpload,
                              fileType,  dispensingName, token};
    }
};

// Each slot builds its own FakeIntegration, so no flag or connection carries over from one test to
// the next.
class TestIntegrationApi : public QObject
{
    Q_OBJECT

private slots:
    void startsWithEveryFlagClear()
    {
        FakeIntegration api;
        QVERIFY(!api.isActive());
        QVERIFY(!api.isEnabled());
        QVERIFY(!api.isPrescriptionsEnabled());
        QVERIFY(!api.isInvoicesEnabled());
        QVERIFY(api.parent() == nullptr);
        QObject parent;
        auto *child = new FakeIntegration(&parent);
        QCOMPARE(child->parent(), &parent);
    }

    // Walks the first twelve methods IntegrationApi declares itself, counted from methodOffset(),
    // so inserting or reordering a method ahead of these signals, or changing any parameter list,
    // fails the check.
    void signalsStandInTheirOrder()
    {
        const QMetaObject &meta = IntegrationApi::staticMetaObject;
        const QStringList expected = {
            "activeChanged()", "enabledChanged()", "prescriptionsEnabledChanged()",
            "invoicesEnabledChanged()", "getScriptsComplete(QList<IntegrationItem*>,bool)",
            "getInvoicesComplete(QList<IntegrationInvoiceItem*>,bool)",
            "writeToFileComplete(QString,QString,QDateTime,bool,QString,QString,QString)",
            "dataExtractionComplete(QString,QString,QDateTime,bool,QString,QString,QString)",
            "getScriptsFailed(QDateTime,QDateTime,bool,QString)",
            "getInvoicesFailed(QDateTime,QDateTime,bool,QString)",
            "writeToFileFailed(QString,QString,QDateTime,bool,QString,QString,QString,QString)",
            "dataExtractionFailed(QString,QString,QDateTime,bool,QString,QString,QString,QString)"};
        for (int i = 0; i < expected.size(); ++i) {
            const QMetaMethod method = meta.method(meta.methodOffset() + i);
            QCOMPARE(method.methodType(), QMetaMethod::Signal);
            QCOMPARE(QString::fromLatin1(method.methodSignature()), expected[i]);
        }
    }

    // The row value indexes the set, get and spy lists below; index 0, active, is left out because
    // its value depends on enabled and is checked on its own.
    void settersStoreAndNotifyEveryTime_data()
    {
        QTest::addColumn<int>("flag");
        // active: activeOnlyWhileEnabled
        QTest::newRow("enabled") << 1;
        QTest::newRow("prescriptionsEnabled") << 2;
        QTest::newRow("invoicesEnabled") << 3;
    }
    void settersStoreAndNotifyEveryTime()
    {
        QFETCH(int, flag);
        FakeIntegration api;
        // The lists share the order of the spies: 0 active, 1 enabled, 2 prescriptions, 3
        // invoices.
        const QList<std::function<void(bool)>> set = {
            [&](bool b) { api.setActive(b); }, [&](bool b) { api.setEnabled(b); },
            [&](bool b) { api.setPrescriptionsEnabled(b); },
            [&](bool b) { api.setInvoicesEnabled(b); }};
        const QList<std::function<bool()>> get = {
            [&] { return api.isActive(); }, [&] { return api.isEnabled(); },
            [&] { return api.isPrescriptionsEnabled(); }, [&] { return api.isInvoicesEnabled(); }};
        QSignalSpy active(&api, &IntegrationApi::activeChanged);
        QSignalSpy enabled(&api, &IntegrationApi::enabledChanged);
        QSignalSpy prescriptions(&api, &IntegrationApi::prescriptionsEnabledChanged);
        QSignalSpy invoices(&api, &IntegrationApi::invoicesEnabledChanged);
        const QList<QSignalSpy *> spies = {&active, &enabled, &prescriptions, &invoices};

        // Two writes of true give the chosen spy a count of 2 and leave every other flag false and
        // unnotified; the write of false then makes it 3.
        set[flag](true);
        set[flag](true); // unchanged still notifies
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(get[i](), i == flag);
            QCOMPARE(spies[i]->count(), i == flag ? 2 : 0);
        }
        set[flag](false);
        QVERIFY(!get[flag]());
        QCOMPARE(spies[flag]->count(), 3);
    }

    // Whatever answer arrives, a partner the user switched off stays
    // inactive; switching off clears the flag. Every call still notifies.
    void activeOnlyWhileEnabled()
    {
        // Trace: setActive(true) while disabled keeps active false and still notifies (1);
        // setEnabled(true) does not touch active (still 1); two setActive(true) calls give 3;
        // disabling clears active and notifies (4); a later setActive(true) is refused but still
        // notifies (5).
        FakeIntegration api;
        QSignalSpy active(&api, &IntegrationApi::activeChanged);
        api.setActive(true);
        QVERIFY(!api.isActive());
        QCOMPARE(active.count(), 1);
        api.setEnabled(true);
        QCOMPARE(active.count(), 1);
        api.setActive(true);
        api.setActive(true);
        QVERIFY(api.isActive());
        QVERIFY(api.isEnabledAndActive());
        QCOMPARE(active.count(), 3);
        api.setEnabled(false);
        QVERIFY(!api.isActive());
        QCOMPARE(active.count(), 4);
        api.setActive(true);
        QVERIFY(!api.isActive());
        QCOMPARE(active.count(), 5);
    }

    void qmlWritesEnabledThroughTheOverride()
    {
        // A property write from QML must reach the fake's setter, which the fake counts in
        // setEnabledOverrideCalls.
        FakeIntegration api;
        QQmlEngine engine;
        engine.rootContext()->setContextProperty("FakeApi", &api);
        QQmlComponent component(&engine);
        component.setData("import QtQml 2.15\n"
                          "QtObject {\n"
                          "  property bool seenActive: FakeApi.active\n"
                          "  Component.onCompleted: FakeApi.enabled = true\n"
                          "}\n",
                          QUrl());
        QScopedPointer<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        QCOMPARE(api.setEnabledOverrideCalls, 1);
        QVERIFY(api.isEnabled());
        // The binding still reads false after enabling, because enabling alone never sets active;
        // only the setActive(true) below flips it through activeChanged.
        QCOMPARE(object->property("seenActive").toBool(), false);
        api.setActive(true);
        QCOMPARE(object->property("seenActive").toBool(), true);
    }

    void baseReadsAnswerWithNoRecords()
    {
        // Neither read is answered during the call, so spies connected after the call still see
        // each answer once, with the ignoreRemoved argument echoed back and no failure signal.
        FakeIntegration api;
        QSignalSpy scripts(&api, &IntegrationApi::getScriptsComplete);
        QSignalSpy invoices(&api, &IntegrationApi::getInvoicesComplete);
        QSignalSpy scriptsFailed(&api, &IntegrationApi::getScriptsFailed);
        QSignalSpy invoicesFailed(&api, &IntegrationApi::getInvoicesFailed);
        api.getScripts(QDateTime::currentDateTime().addDays(-1), QDateTime::currentDateTime(),
                       false);
        api.getInvoices(QDateTime::currentDateTime().addDays(-1), QDateTime::currentDateTime(),
                        true);
        // Answered later, from the event loop, so a caller can register the
        // read after asking for it.
        QCOMPARE(scripts.count() + invoices.count(), 0);
        QCoreApplication::processEvents();
        QCOMPARE(scripts.count(), 1);
        QVERIFY(scripts.at(0).at(0).value<QList<IntegrationItem *>>().isEmpty());
        QCOMPARE(scripts.at(0).at(1).toBool(), false);
        QCOMPARE(invoices.count(), 1);
        QVERIFY(invoices.at(0).at(0).value<QList<IntegrationInvoiceItem *>>().isEmpty());
        QCOMPARE(invoices.at(0).at(1).toBool(), true);
        QCOMPARE(scriptsFailed.count() + invoicesFailed.count(), 0);

        bool ok = false;
        // The synchronous read returns an empty list and sets ok to true; the second call goes
        // through a base reference and leaves out the ok pointer.
        QVERIFY(api.getScriptsSync(QDateTime(), QDateTime(), nullptr, &ok).isEmpty());
        QVERIFY(ok);
        IntegrationApi &base = api;
        QVERIFY(base.getScriptsSync(QDateTime(), QDateTime(), nullptr).isEmpty());
    }

    // Emitted on the object's own thread, writeToFileComplete is re-emitted as
    // dataExtractionComplete before emit returns, so the receiver has the call without any
    // processEvents.
    void extractionCompleteIsReemittedAtOnceOnItsOwnThread()
    {
        FakeIntegration api;
        Receiver receiver;
        connect(&api, &IntegrationApi::dataExtractionComplete, &receiver, &Receiver::onExtraction);
        const QDateTime stamp(QDate(2025, 2, 3), QTime(4, 5, 6));
        emit api.writeToFileComplete("a.json", "a.gzip", stamp, true, "script", "fake", "tok");
        QCOMPARE(receiver.calls.size(), 1); // no event loop needed
        QCOMPARE(receiver.calls[0], (QVariantList{"a.json", "a.gzip", stamp, true, "script",
                                                  "fake", "tok"}));
    }

    // From a pool thread the direct spy records at once, but the re-emission is queued to the
    // object's thread; the receiver's direct connection then runs on the main thread, which proves
    // where the re-emission happened.
    void extractionCompleteFromAPoolThreadArrivesOnceOnTheObjectsThread()
    {
        FakeIntegration api;
        QSignalSpy direct(&api, &IntegrationApi::writeToFileComplete);
        QSignalSpy reemitted(&api, &IntegrationApi::dataExtractionComplete);
        Receiver receiver;
        connect(&api, &IntegrationApi::dataExtractionComplete, &receiver, &Receiver::onExtraction,
                Qt::DirectConnection);
        const QDateTime stamp(QDate(2025, 2, 3), QTime(4, 5, 6));
        QtConcurrent::run([&] {
            emit api.writeToFileComplete("b.json", "b.gzip", stamp, false, "patient", "fake", "");
        }).waitForFinished();
        QCOMPARE(direct.count(), 1);
        QCOMPARE(reemitted.count(), 0); // not yet: it is queued to the main thread
        QTRY_COMPARE_WITH_TIMEOUT(reemitted.count(), 1, 5000);
        QCOMPARE(receiver.threads, QList<QThread *>{QThread::currentThread()});
        // The re-emitted arguments must equal the original ones, and the extra processEvents shows
        // that no second re-emission is queued.
        QCOMPARE(reemitted.first(), direct.first());
        QCoreApplication::processEvents();
        QCOMPARE(reemitted.count(), 1);
    }

    // Queued delivery of these signals needs their argument types known to the meta-type system;
    // without that, no call arrives and the wait below times out.
    void readResultsCrossThreadsQueued()
    {
        FakeIntegration api;
        Receiver receiver;
        connect(&api, &IntegrationApi::getScriptsComplete, &receiver, &Receiver::onScripts,
                Qt::QueuedConnection);
        connect(&api, &IntegrationApi::getInvoicesComplete, &receiver, &Receiver::onInvoices,
                Qt::QueuedConnection);
        connect(&api, &IntegrationApi::getScriptsFailed, &receiver, &Receiver::onScriptsFailed,
                Qt::QueuedConnection);
        const QDateTime from(QDate(2025, 1, 1), QTime(0, 0));
        const QDateTime to(QDate(2025, 1, 1), QTime(0, 2));
        QtConcurrent::run([&] {
            // The two items are created on the pool thread, and Receiver::onScripts deletes them
            // after delivery.
            emit api.getScriptsComplete({script("S-1"), script("S-2")}, true);
            emit api.getInvoicesComplete({}, false);
            emit api.getScriptsFailed(from, to, false, "partner unreachable");
        }).waitForFinished();
        // The three calls arrive in emission order and, as the loop checks, all on the main
        // thread.
        QTRY_COMPARE_WITH_TIMEOUT(receiver.calls.size(), 3, 5000);
        QCOMPARE(receiver.calls[0], (QVariantList{2, "S-1", true}));
        QCOMPARE(receiver.calls[1], (QVariantList{0, false}));
        QCOMPARE(receiver.calls[2], (QVariantList{from, to, false, "partner unreachable"}));
        for (QThread *thread : receiver.threads)
            QCOMPARE(thread, QThread::currentThread());
    }
};

TAVRIN_TEST_CORE_MAIN(TestIntegrationApi)
#include "test_integrationapi.moc"
