#include "cipher/cipher.h"
#include "handler/integrationhandler.h"

#include "cloudhandlertesting.h"
#include "testenvironment.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

using namespace CloudHandlerTesting;

// The handler as the window sees it: its meta-object, its writers, the cloud
// settings in the settings file and the logins they start at the loopback
// stand-in of the cloud.
class TestWindowInterface : public QObject
{
    Q_OBJECT

    StandIn standIn;
    HttpServer &cloud = standIn.cloud;
    LogCapture *&log = standIn.log;
    std::unique_ptr<IntegrationHandler> &handler = standIn.handler;

    // Looks up one of the handler's timers by its object name; the result is null when there is no
    // such timer.
    QTimer *timer(const char *name) const { return handler->findChild<QTimer *>(QLatin1String(name)); }

    // Applies five values and waits until the login has been answered.
    bool applyAndWait(const QString &password = QStringLiteral("pw"))
    {
        // The spy is made before the call so that a quick answer to the login is not missed.
        QSignalSpy changed(handler.get(), &IntegrationHandler::isCloudActiveChanged);
        // This is the five-value form, which sends a login; the three-value form does not, as
        // threeValuesSendNoLogin shows.
        handler->setCloudParameters(cloud.baseUrl().toString(), QStringLiteral("LOC-7"), QStringLiteral("anna"),
                                    password, 3);
        // The result is false if no answer comes within ten seconds or if the queue does not
        // settle afterwards.
        return changed.wait(10000) && queueSettled();
    }

private slots:
    void initTestCase() { QVERIFY(standIn.start(this)); }
    void init() { QVERIFY(standIn.reset()); }
    void cleanup() { standIn.finish(); }

    void properties_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<bool>("writable");
        QTest::addColumn<QByteArray>("notify");
        // The row tags are the property indexes past the offset, and properties() reads the tag
        // back as that index, so the rows must stay numbered 0 to 10 in declaration order.
        QTest::newRow("0") << QByteArray("cloudServer") << QByteArray("QString") << false
                           << QByteArray("cloudServerChanged");
        QTest::newRow("1") << QByteArray("cloudLocationKey") << QByteArray("QString") << false
                           << QByteArray("cloudLocationKeyChanged");
        QTest::newRow("2") << QByteArray("cloudUsername") << QByteArray("QString") << false
                           << QByteArray("cloudUsernameChanged");
        QTest::newRow("3") << QByteArray("cloudPassword") << QByteArray("QString") << false
                           << QByteArray("cloudPasswordChanged");
        QTest::newRow("4") << QByteArray("cloudUploadFrequencyDays") << QByteArray("int") << false
                           << QByteArray("cloudUploadFrequencyDaysChanged");
        QTest::newRow("5") << QByteArray("isCloudActive") << QByteArray("bool") << false
                           << QByteArray("isCloudActiveChanged");
        QTest::newRow("6") << QByteArray("prescriptionPollDelayMillisec") << QByteArray("int") << true
                           << QByteArray("prescriptionPollDelayMillisecChanged");
        QTest::newRow("7") << QByteArray("invoicePollDelayMillisec") << QByteArray("int") << true
                           << QByteArray("invoicePollDelayMillisecChanged");
        QTest::newRow("8") << QByteArray("epochDate") << QByteArray("QDateTime") << true
                           << QByteArray("epochDateChanged");
        QTest::newRow("9") << QByteArray("prescriptionBufferMillisec") << QByteArray("int") << true
                           << QByteArray("prescriptionBufferMillisecChanged");
        QTest::newRow("10") << QByteArray("invoiceBufferMillisec") << QByteArray("int") << true
                            << QByteArray("invoiceBufferMillisecChanged");
    }

    void properties()
    {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, type);
        QFETCH(bool, writable);
        QFETCH(QByteArray, notify);
        const QMetaObject &mo = IntegrationHandler::staticMetaObject;
        // Exactly eleven properties are declared by the handler itself; those of its base classes
        // lie below the offset and are not counted.
        QCOMPARE(mo.propertyCount() - mo.propertyOffset(), 11);
        const QMetaProperty property = mo.property(mo.propertyOffset() + QByteArray(QTest::currentDataTag()).toInt());
        QCOMPARE(QByteArray(property.name()), name);
        QCOMPARE(QByteArray(property.typeName()), type);
        QVERIFY(property.isReadable());
        // Only the delays, the epoch and the buffers are writable; the cloud values change only
        // through setCloudParameters and setCloudPassword.
        QCOMPARE(property.isWritable(), writable);
        // name() gives the signal's bare name, without its parameter list.
        QCOMPARE(property.notifySignal().name(), notify);
    }

    void signalsInOrder_data()
    {
        QTest::addColumn<QByteArray>("signature");
        // These must be the first fifteen methods the handler declares itself, in this order; each
        // row's tag is its index past the method offset.
        const char *const table[] = {
            "prescriptionPollDelayMillisecChanged()",
            "invoicePollDelayMillisecChanged()",
            "epochDateChanged()",
            "prescriptionBufferMillisecChanged()",
            "invoiceBufferMillisecChanged()",
            "cloudServerChanged()",
            "cloudLocationKeyChanged()",
            "cloudUsernameChanged()",
            "cloudPasswordChanged()",
            "cloudUploadFrequencyDaysChanged()",
            "isCloudActiveChanged()",
            "sixtyDayDispensingCalculateProgress(double,QString)",
            "sixtyDayDispensingCalculateResponse(int,QString)",
            "fileTransferStatusUpdate(FileTransferStatus,QString,QString)",
            "zipCompleted(QString,QDateTime,bool,QString,QString,QString)",
        };
        // The tag of each row is its place in the table, which signalsInOrder turns back into a
        // method index.
        for (int i = 0; i < int(std::size(table)); ++i)
            QTest::newRow(QByteArray::number(i).constData()) << QByteArray(table[i]);
    }

    void signalsInOrder()
    {
        QFETCH(QByteArray, signature);
        const QMetaObject &mo = IntegrationHandler::staticMetaObject;
        const QMetaMethod method = mo.method(mo.methodOffset() + QByteArray(QTest::currentDataTag()).toInt());
        QCOMPARE(method.methodType(), QMetaMethod::Signal);
        QCOMPARE(method.methodSignature(), signature);
    }

    // The slots and the invokable methods, each kind in its order.
    void slotsAndInvokables()
    {
        const QMetaObject &mo = IntegrationHandler::staticMetaObject;
        QList<QByteArray> slotList, invokables;
        // Only the handler's own methods are visited; those of its base classes lie below
        // methodOffset.
        for (int i = mo.methodOffset(); i < mo.methodCount(); ++i) {
            const QMetaMethod method = mo.method(i);
            if (method.methodType() == QMetaMethod::Slot)
                slotList << method.methodSignature();
            else if (method.methodType() == QMetaMethod::Method)
                invokables << method.methodSignature();
        }
        // Only the first three slots are pinned down, so more slots may follow them.
        QCOMPARE(slotList.mid(0, 3), (QList<QByteArray>{"pollPrescriptionsSlot()", "pollInvoicesSlot()",
                                                         "updatePollingTimersSlot(int)"}));
        // The invokables are matched in full and in order, including both overloads of
        // setCloudParameters.
        QCOMPARE(invokables, (QList<QByteArray>{"setCloudParameters(QString,QString,QString,QString,int)",
                                                "setCloudParameters(QString,QString,QString)",
                                                "initiateManualUpload()",
                                                "sixtyDayDispensingCalculate(QString,QString,QString)"}));
    }

    // Each writer, given one value and then another: the signals it gave,
    // the key it stored under and, for a delay, its timer's interval.
    void writers_data()
    {
        QTest::addColumn<QByteArray>("property");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("second");
        // The number of notify signals over the two writes together.
        QTest::addColumn<int>("signalCount");
        QTest::addColumn<QString>("key");
        // What the property, the settings file and, for a delay, the timer's interval must hold
        // after the second write.
        QTest::addColumn<qint64>("storedValue");
        // Empty for the buffers, which have no timer.
        QTest::addColumn<QByteArray>("timerName");

        const QString prescriptionDelay = QStringLiteral("Integration/prescriptionPollDelayMillisec");
        const QString invoiceDelay = QStringLiteral("Integration/invoicePollDelayMillisec");
        const QString prescriptionBuffer = QStringLiteral("Integration/prescriptionBufferMillisec");
        const QString invoiceBuffer = QStringLiteral("Integration/invoiceBufferMillisec");
        // Writing the same delay twice still signals twice: a delay writer signals, stores and
        // restarts its timer on every write.
        QTest::newRow("same prescription delay twice")
            << QByteArray("prescriptionPollDelayMillisec") << 300000 << 300000 << 2 << prescriptionDelay
            << qint64(300000) << QByteArray("prescriptionPollTimer");
        QTest::newRow("same invoice delay twice")
            << QByteArray("invoicePollDelayMillisec") << 125000 << 125000 << 2 << invoiceDelay << qint64(125000)
            << QByteArray("invoicePollTimer");
        // Both -5 and 0 are raised to the 60000 ms minimum, so the interval after each write and
        // the stored value are 60000.
        QTest::newRow("prescription delay below the minimum")
            << QByteArray("prescriptionPollDelayMillisec") << -5 << 0 << 2 << prescriptionDelay << qint64(60000)
            << QByteArray("prescriptionPollTimer");
        // A buffer writer signals only when the value changes, so the same value written twice
        // gives a single signal.
        QTest::newRow("same prescription buffer twice")
            << QByteArray("prescriptionBufferMillisec") << 120000 << 120000 << 1 << prescriptionBuffer
            << qint64(120000) << QByteArray();
        QTest::newRow("same invoice buffer twice")
            << QByteArray("invoiceBufferMillisec") << 1800000 << 1800000 << 1 << invoiceBuffer << qint64(1800000)
            << QByteArray();
        // Two different values give two signals, and the second one is kept.
        QTest::newRow("invoice buffer changed")
            << QByteArray("invoiceBufferMillisec") << 60000 << 28800000 << 2 << invoiceBuffer << qint64(28800000)
            << QByteArray();
        // A negative buffer is refused: 240000 stays, and only the first write signals.
        QTest::newRow("negative buffer refused")
            << QByteArray("prescriptionBufferMillisec") << 240000 << -60000 << 1 << prescriptionBuffer
            << qint64(240000) << QByteArray();
    }

    void writers()
    {
        QFETCH(QByteArray, property);
        QFETCH(int, first);
        QFETCH(int, second);
        QFETCH(int, signalCount);
        QFETCH(QString, key);
        QFETCH(qint64, storedValue);
        QFETCH(QByteArray, timerName);

        // The property is looked up by name and written through the meta-object, the way the
        // window writes it.
        const QMetaProperty meta = handler->metaObject()->property(handler->metaObject()->indexOfProperty(property));
        QSignalSpy changed(handler.get(), meta.notifySignal());
        // The buffer keys are saved before the writes, so the check at the end can show that each
        // write touched only its own key.
        const QStringList otherKeys = QStringList{QStringLiteral("Integration/prescriptionBufferMillisec"),
                                                  QStringLiteral("Integration/invoiceBufferMillisec")};
        QVariantMap othersBefore;
        for (const QString &other : otherKeys)
            othersBefore.insert(other, stored(other));

        QTimer *pollTimer = timerName.isEmpty() ? nullptr : timer(timerName.constData());
        // Every delay row must find its named timer.
        QVERIFY(timerName.isEmpty() || pollTimer);
        // No peer is counted: the timers run at the hourly fallback.
        if (pollTimer)
            QVERIFY(pollTimer->interval() >= 3600000);

        // write() returns false for a property that cannot be written or a value that cannot be
        // converted.
        QVERIFY(meta.write(handler.get(), first));
        int remainingAfterFirst = 0;
        if (pollTimer) {
            // Restarted at once with the value, whatever the peer count.
            QVERIFY(pollTimer->isActive());
            // The interval is the written value, but no less than 60000 ms: -5 gives 60000 and
            // 300000 stays 300000.
            QCOMPARE(qint64(pollTimer->interval()), qMax(qint64(first), qint64(60000)));
            // Waiting 1.1 s makes the remaining time after a restart by the second write clearly
            // larger than the time measured here.
            QTest::qWait(1100);
            remainingAfterFirst = pollTimer->remainingTime();
        }
        QVERIFY(meta.write(handler.get(), second));
        if (pollTimer) {
            // For the row written with 0 this is 60000, the minimum.
            QCOMPARE(qint64(pollTimer->interval()), storedValue);
            // Restarted again: a full interval ahead once more.
            QVERIFY2(pollTimer->remainingTime() > remainingAfterFirst,
                     qPrintable(QStringLiteral("%1 <= %2").arg(pollTimer->remainingTime()).arg(remainingAfterFirst)));
        }

        // The count covers both writes, so it tells a writer that signals on every write from one
        // that signals only on a change.
        QCOMPARE(changed.count(), signalCount);
        // The getter and the settings file must both hold the value that was kept.
        QCOMPARE(meta.read(handler.get()).toLongLong(), storedValue);
        QCOMPARE(stored(key).toLongLong(), storedValue);
        // A buffer lands under its own key only.
        for (const QString &other : otherKeys) {
            // The key that was written is skipped; every other buffer key must keep the value
            // saved before the writes.
            if (other != key)
                QCOMPARE(stored(other), othersBefore.value(other));
        }
    }

    // The epoch writer signals on every call, even when the value is the same, and the value also
    // reaches pollSettings().
    void epochSignalsEveryTime()
    {
        QSignalSpy changed(handler.get(), &IntegrationHandler::epochDateChanged);
        const QDateTime epoch(QDate(2024, 3, 1), QTime(0, 0));
        handler->setEpochDate(epoch);
        handler->setEpochDate(epoch);
        QCOMPARE(changed.count(), 2);
        QCOMPARE(handler->epochDate(), epoch);
        QCOMPARE(stored(QStringLiteral("Integration/epochDate")).toDateTime(), epoch);
        QCOMPARE(handler->pollSettings().epochDate, epoch);
    }

    // cloudPassword by what the file holds.
    void cloudPassword_data()
    {
        // What the settings file holds under psswd.
        QTest::addColumn<QVariant>("psswd");
        // What it holds under encrypted; a null QVariant stands for a missing entry.
        QTest::addColumn<QVariant>("encrypted");
        QTest::addColumn<QString>("expected");
        // Text made by a default-constructed Cipher must decrypt in the handler, as the third row
        // expects.
        const Cipher cipher;
        const QVariant missing;
        // Only an "encrypted" value of true makes the handler decrypt; when it is false or
        // missing, the stored text is returned as it is.
        QTest::newRow("plain, encrypted false") << QVariant("plain-pw") << QVariant(false) << "plain-pw";
        QTest::newRow("plain, encrypted missing") << QVariant("plain-pw") << missing << "plain-pw";
        QTest::newRow("cipher text, encrypted true")
            << QVariant(cipher.encrypt("a;b}c wörd")) << QVariant(true) << "a;b}c wörd";
        // With "encrypted" true, text that does not decrypt, or a missing password, reads as an
        // empty string.
        QTest::newRow("garbage, encrypted true") << QVariant("1234") << QVariant(true) << "";
        QTest::newRow("plain, encrypted true") << QVariant("plain-pw") << QVariant(true) << "";
        QTest::newRow("missing, encrypted true") << missing << QVariant(true) << "";
        QTest::newRow("nothing stored") << missing << missing << "";
    }

    void cloudPassword()
    {
        QFETCH(QVariant, psswd);
        QFETCH(QVariant, encrypted);
        QFETCH(QString, expected);
        // Both keys are written straight to the file, so the handler reads them from the file
        // rather than keeping them itself.
        store({{QStringLiteral("TavrinEXCloud/psswd"), psswd}, {QStringLiteral("TavrinEXCloud/encrypted"), encrypted}});
        QCOMPARE(handler->cloudPassword(), expected);
        // The value read through the property system must match the getter's result.
        QCOMPARE(handler->property("cloudPassword").toString(), expected);
    }

    // The password is never plain in the file: cipher text and "encrypted"
    // true at once, and it reads back as given.
    void setCloudPasswordStoresCipherText_data()
    {
        QTest::addColumn<QString>("password");
        QTest::newRow("plain") << QStringLiteral("pw");
        QTest::newRow("semicolon and brace") << QStringLiteral("a;b}c;{d}");
        QTest::newRow("non-ASCII") << QStringLiteral("Pässwörd-ключ-密码");
        // The edge cases include blanks only, 5000 characters and the empty string; each must go
        // through the cipher and come back unchanged.
        QTest::newRow("blanks only") << QStringLiteral("   ");
        QTest::newRow("very long") << QString(5000, QLatin1Char('x'));
        QTest::newRow("empty") << QString();
    }

    void setCloudPasswordStoresCipherText()
    {
        QFETCH(QString, password);
        QSignalSpy changed(handler.get(), &IntegrationHandler::cloudPasswordChanged);
        handler->setCloudPassword(password);
        // Each set gives exactly one signal, even for the empty password.
        QCOMPARE(changed.count(), 1);
        const QString inFile = stored(QStringLiteral("TavrinEXCloud/psswd")).toString();
        // Even the empty password is stored as text that differs from itself, so the plain value
        // never reaches the file.
        QVERIFY(inFile != password);
        QCOMPARE(Cipher().decrypt(inFile), password);
        QCOMPARE(stored(QStringLiteral("TavrinEXCloud/encrypted")).toBool(), true);
        QCOMPARE(handler->cloudPassword(), password);
        // Only passwords with more than three non-blank characters are searched for in the log;
        // short ones such as "pw" or blanks could match unrelated log text.
        if (password.trimmed().size() > 3)
            QVERIFY(!log->text().contains(password));
    }

    // After five values the file holds cipher text and true, the property
    // the given password, and the other values as given.
    void setCloudParametersStoresEverything()
    {
        // The password mixes ';', '}' and non-ASCII characters, and the location key is 2010
        // characters long.
        const QString password = QStringLiteral("pa;ss}wörd");
        const QString key = QStringLiteral("Schlüssel-") + QString(2000, QLatin1Char('k'));
        QSignalSpy server(handler.get(), &IntegrationHandler::cloudServerChanged);
        QSignalSpy days(handler.get(), &IntegrationHandler::cloudUploadFrequencyDaysChanged);
        handler->setCloudParameters(cloud.baseUrl().toString(), key, QStringLiteral("änna"), password, 14);
        // Each of these values changes once, so each signal is given once.
        QCOMPARE(server.count(), 1);
        QCOMPARE(days.count(), 1);
        QCOMPARE(handler->cloudServer(), cloud.baseUrl().toString());
        QCOMPARE(handler->cloudLocationKey(), key);
        QCOMPARE(handler->cloudUsername(), QStringLiteral("änna"));
        QCOMPARE(handler->cloudPassword(), password);
        QCOMPARE(handler->cloudUploadFrequencyDays(), 14);
        QVERIFY(stored(QStringLiteral("TavrinEXCloud/psswd")).toString() != password);
        QVERIFY(stored(QStringLiteral("TavrinEXCloud/encrypted")).toBool());
        // The cloud client read them and logged in with them.
        QVERIFY(cloud.waitForRequests(1, 10000));
        QCOMPARE(requestsTo(cloud, "/api/login"), 1);
        // The body of the last request carries the name, the password and the key exactly as they
        // were given, not the stored cipher text.
        const QJsonObject body = QJsonDocument::fromJson(cloud.requests().constLast().body).object();
        QCOMPARE(body.value(QStringLiteral("name")).toString(), QStringLiteral("änna"));
        QCOMPARE(body.value(QStringLiteral("password")).toString(), password);
        QCOMPARE(body.value(QStringLiteral("key")).toString(), key);
        QVERIFY(queueSettled());
        QVERIFY(!log->text().contains(password));
    }

    void cloudUploadFrequencyDays_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("expected");
        // A stored value that is missing, not a number, zero or negative reads as 7; only a
        // positive whole number such as 14 is used.
        QTest::newRow("missing") << QVariant() << 7;
        QTest::newRow("14") << QVariant(14) << 14;
        QTest::newRow("not a number") << QVariant("weekly") << 7;
        QTest::newRow("0") << QVariant(0) << 7;
        QTest::newRow("negative") << QVariant(-3) << 7;
    }

    void cloudUploadFrequencyDays()
    {
        QFETCH(QVariant, stored);
        QFETCH(int, expected);
        store({{QStringLiteral("TavrinEXCloud/updateFrequencyDays"), stored}});
        QCOMPARE(handler->cloudUploadFrequencyDays(), expected);
    }

    // The cloud values are read from the file at every read.
    void cloudValuesAreReadAfresh()
    {
        // These values are written to the file directly, not through the handler, so they can only
        // show up if the handler reads the file at every read.
        store({{QStringLiteral("TavrinEXCloud/user"), QStringLiteral("written elsewhere")},
               {QStringLiteral("TavrinEXCloud/key"), QStringLiteral("LOC-9")}});
        QCOMPARE(handler->property("cloudUsername").toString(), QStringLiteral("written elsewhere"));
        QCOMPARE(handler->property("cloudLocationKey").toString(), QStringLiteral("LOC-9"));
    }

    // The cloud's answer to a login with five values sets isCloudActive,
    // once per answer however many applies came before.
    void loginResultSetsIsCloudActive_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("active");
        QTest::newRow("accepted") << 200 << true;
        QTest::newRow("refused") << 401 << false;
    }

    void loginResultSetsIsCloudActive()
    {
        QFETCH(int, status);
        QFETCH(bool, active);
        // A 200 answer carrying an access token is an accepted login; a 401 answer with an empty
        // object is a refused one.
        cloud.setReply("POST", "/api/login", HttpReply::json(status == 200 ? "{\"access_token\":\"tok\"}" : "{}", status));
        QSignalSpy changed(handler.get(), &IntegrationHandler::isCloudActiveChanged);
        QVERIFY(applyAndWait());
        QCOMPARE(handler->isCloudActive(), active);
        // Each answer gives one signal, even when a second answer leaves the value as it was, as
        // the count of two further down shows.
        QCOMPARE(changed.count(), 1);
        QVERIFY(applyAndWait());
        QCOMPARE(handler->isCloudActive(), active);
        QCOMPARE(changed.count(), 2);
        // Every apply with five values sends a login of its own.
        QCOMPARE(requestsTo(cloud, "/api/login"), 2);
        // The latest answer counts.
        cloud.setReply("POST", "/api/login", HttpReply::json(active ? "{}" : "{\"access_token\":\"tok\"}",
                                                             active ? 401 : 200));
        // The reply is swapped to the opposite result, and the newest answer decides the value.
        QVERIFY(applyAndWait());
        QCOMPARE(handler->isCloudActive(), !active);
        QCOMPARE(changed.count(), 3);
    }

    // Three values store and reconfigure only: no login, no change.
    void threeValuesSendNoLogin()
    {
        QVERIFY(applyAndWait());
        QVERIFY(handler->isCloudActive());
        cloud.clearRequests();
        QSignalSpy changed(handler.get(), &IntegrationHandler::isCloudActiveChanged);
        QSignalSpy server(handler.get(), &IntegrationHandler::cloudServerChanged);
        // The three-value form takes the location key, the user name and the password; the server
        // stays as it was.
        handler->setCloudParameters(QStringLiteral("LOC-8"), QStringLiteral("ben"), QStringLiteral("b;}pw"));
        QTest::qWait(500);
        QVERIFY(queueSettled());
        QCOMPARE(requestsTo(cloud, "/api/login"), 0);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(server.count(), 0);
        QVERIFY(handler->isCloudActive());
        QCOMPARE(handler->cloudLocationKey(), QStringLiteral("LOC-8"));
        QCOMPARE(handler->cloudUsername(), QStringLiteral("ben"));
        QCOMPARE(handler->cloudPassword(), QStringLiteral("b;}pw"));
        QCOMPARE(handler->cloudServer(), cloud.baseUrl().toString());
        // The cloud client itself is given the new key and user, not only the settings file.
        QCOMPARE(handler->cloudManager().key(), QStringLiteral("LOC-8"));
        QCOMPARE(handler->cloudManager().user(), QStringLiteral("ben"));
    }

    // The login of the handler's start, credentials and all, leaves
    // isCloudActive false: only what the user applies counts.
    void theStartLoginLeavesIsCloudActive()
    {
        const Cipher cipher;
        cloud.clearRequests();
        // The handler is destroyed first, so the new one reads the credentials stored below when
        // it is built.
        handler.reset();
        store({{QStringLiteral("TavrinEXCloud/key"), QStringLiteral("LOC-7")},
               {QStringLiteral("TavrinEXCloud/user"), QStringLiteral("anna")},
               {QStringLiteral("TavrinEXCloud/psswd"), cipher.encrypt(QStringLiteral("pw"))},
               {QStringLiteral("TavrinEXCloud/encrypted"), true}});
        // It is built with an empty partner list, so the only login is the cloud's own.
        handler = std::make_unique<IntegrationHandler>(nullptr, nullptr, PartnerList{});
        QSignalSpy changed(handler.get(), &IntegrationHandler::isCloudActiveChanged);
        // authorisationCompletedOK shows that the login of the start did succeed, even though
        // isCloudActive stays false.
        QSignalSpy loggedIn(&handler->cloudManager(), &TavrinEXCloud::IntegrationManager::authorisationCompletedOK);
        QVERIFY(loggedIn.wait(10000));
        QCOMPARE(requestsTo(cloud, "/api/login"), 1);
        QVERIFY(!handler->isCloudActive());
        QCOMPARE(changed.count(), 0);
    }

    // A manual upload check asks the cloud once for its latest uploads.
    void manualUploadAsksForTheLatestUploads()
    {
        // The cloud is made active first, and the requests are cleared so that only those of the
        // upload check are counted.
        QVERIFY(applyAndWait());
        cloud.clearRequests();
        handler->initiateManualUpload();
        QVERIFY(cloud.waitForRequests(1, 10000));
        QVERIFY(queueSettled());
        QCOMPARE(requestsTo(cloud, "/api/get-latest-upload"), 1);
        // The upload check sends one request in all, so it does not log in again.
        QCOMPARE(cloud.requestCount(), 1);
    }
};

TAVRIN_TEST_MAIN(TestWindowInterface)
#include "test_windowinterface.moc"
