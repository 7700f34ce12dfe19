/*
 * Tests three QML dialogs (polling settings, data analytics and sixty-day dispensing), each loaded
 * into a DialogWindow with the StandIn fixture's handler published to it under the context name
 * IntegrationHandler. That handler's cloud client sends its requests to the fixture's HttpServer.
 * Every test follows the same path: init resets the window and the fixture, the test sets handler
 * or server state, show() loads and opens a dialog, items found by object name are changed, and
 * the dialog's accept, reject or applied method is invoked. The test then checks the handler's
 * properties, the settings file and the requests the server received. show() must come before any
 * child lookup, because the window is empty until then.
 */
#include "handler/integrationhandler.h"

#include "cloudhandlertesting.h"
#include "dialogwindow.h"
#include "testenvironment.h"

#include <QtTest>

using namespace CloudHandlerTesting;

namespace {

QVariantMap storedCloudSettings()
{
    // Takes a snapshot of the six cloud keys so a refused apply can be shown to leave every one of
    // them unchanged. Each key is read through stored(), so the before and after maps are built
    // the same way even for keys that were never written.
    QVariantMap values;
    for (const char *key : {"TavrinEXCloud/baseAddress", "TavrinEXCloud/key", "TavrinEXCloud/user",
                            "TavrinEXCloud/psswd", "TavrinEXCloud/encrypted", "TavrinEXCloud/updateFrequencyDays"})
        values.insert(QLatin1String(key), stored(QLatin1String(key)));
    return values;
}

} // namespace

// The polling, analytics and 60-day dialogs from the compiled resource tree,
// bound to a real handler whose cloud client talks to the loopback stand-in
// of the cloud; driven by their items' object names.
class TestHandlerDialogs : public QObject
{
    Q_OBJECT

    StandIn standIn;
    // These are references into the fixture rather than copies. A handler that standIn.reset()
    // puts in place is therefore seen here, because the test holds the unique_ptr itself and not
    // the pointer inside it.
    HttpServer &cloud = standIn.cloud;
    std::unique_ptr<IntegrationHandler> &handler = standIn.handler;
    // Reset in init and in cleanup before standIn.finish(), so the dialog that holds the handler's
    // pointer is destroyed before the fixture finishes.
    QScopedPointer<DialogWindow> window;

    // Valid only after show(); before that the window pointer is null.
    QObject *dialog() const { return window->dialog(); }

    // Slider values are read as reals, so the expected numbers below are written as doubles such
    // as 120000.0.
    qreal sliderValue(const char *name) const { return window->child(name)->property("value").toReal(); }

    void show(const QString &file)
    {
        // The map makes the handler visible to the QML under the name IntegrationHandler; the
        // dialog's bindings read and write its properties through that name.
        window.reset(new DialogWindow(file, {{QStringLiteral("IntegrationHandler"), handler.get()}}));
        QVERIFY(dialog());
        QVERIFY(window->open());
    }

    // The fields of the analytics dialog, in their order.
    void fillAnalytics(const QStringList &values)
    {
        const char *const fields[] = {"serverField", "locationKeyField", "usernameField", "passwordField",
                                      "intervalField"};
        // values.value(i) returns an empty string for an index past the list's end, so a shorter
        // list clears the remaining fields rather than leaving them as they were.
        for (int i = 0; i < 5; ++i)
            window->setText(fields[i], values.value(i));
    }

    // The apply's login has reached the cloud and its answer is taken. An
    // apply that sends nothing can only be shown by what stays absent.
    bool waitForCloudAnswer(bool sent = true)
    {
        // A refused apply makes no request, so there is nothing to wait for. A fixed 200 ms pause
        // gives a wrong request time to arrive before the queue is checked. The comma operator
        // makes queueSettled() the result.
        if (!sent)
            return QTest::qWait(200), queueSettled();
        // Waiting for one request and then for the queue to settle means the handler has taken the
        // reply before the test checks its state.
        return cloud.waitForRequests(1) && queueSettled();
    }

private slots:
    // The fixture starts once for the whole class; each test function only resets it.
    void initTestCase() { QVERIFY(standIn.start(this)); }

    void init()
    {
        // The old dialog goes first, so it stops writing into the handler before the fixture
        // resets it.
        window.reset();
        QVERIFY(standIn.reset());
        // Any upload the handler makes gets an empty JSON answer, so no test waits on an
        // unanswered request.
        cloud.setReply("POST", "/api/upload-guildcalc", HttpReply::json("{}"));
        // Sets the handler's sixty-day wait to 10000 before every test, so the sixty-day tests
        // start from the same value.
        handler->setSixtyDayWait(10000);
    }

    void cleanup()
    {
        window.reset();
        standIn.finish();
    }

    void pollingShowsTheStoredValues()
    {
        // 120000 ms is two minutes; 86400000 ms is 24 hours, which is longer than the invoice
        // buffer slider reaches.
        handler->setPrescriptionBufferMillisec(120000);
        handler->setInvoiceBufferMillisec(86400000);
        show(QStringLiteral("PollingSettings.qml"));
        QCOMPARE(dialog()->property("heading").toString(), QStringLiteral("Polling Settings"));
        // The delay sliders are not set here, so they show the handler's values after the
        // fixture's reset: 120000 ms for prescriptions and 900000 ms (15 minutes) for invoices.
        QCOMPARE(sliderValue("prescriptionPollDelaySlider"), 120000.0);
        QCOMPARE(sliderValue("invoicePollDelaySlider"), 900000.0);
        QCOMPARE(sliderValue("prescriptionBufferSlider"), 120000.0);
        // Beyond the slider's end: shown at its end.
        QCOMPARE(sliderValue("invoiceBufferSlider"), 28800000.0);
        // Each slider holds a child named timeText. Its text is the value as minutes:seconds, or
        // hours:minutes:seconds once an hour is reached.
        const auto timeText = [this](const char *slider) {
            return window->child(slider)->findChild<QObject *>("timeText")->property("text").toString();
        };
        // 120000 ms = 120 s = 2 min, so the text is "2:00"; 900000 ms = 15 min gives "15:00";
        // 28800000 ms = 8 h gives "8:00:00".
        QCOMPARE(timeText("prescriptionPollDelaySlider"), QStringLiteral("2:00"));
        QCOMPARE(timeText("invoicePollDelaySlider"), QStringLiteral("15:00"));
        QCOMPARE(timeText("invoiceBufferSlider"), QStringLiteral("8:00:00"));
        QVERIFY(window->screenshot(QStringLiteral("polling-settings.png")));
    }

    void pollingSaveWritesInOrder()
    {
        // The signal handlers are connected after show(), so values set while the dialog loads are
        // not counted in the order.
        show(QStringLiteral("PollingSettings.qml"));
        QStringList order;
        connect(handler.get(), &IntegrationHandler::prescriptionPollDelayMillisecChanged, this,
                [&order] { order << QStringLiteral("prescription delay"); });
        connect(handler.get(), &IntegrationHandler::invoicePollDelayMillisecChanged, this,
                [&order] { order << QStringLiteral("invoice delay"); });
        connect(handler.get(), &IntegrationHandler::prescriptionBufferMillisecChanged, this,
                [&order] { order << QStringLiteral("prescription buffer"); });
        connect(handler.get(), &IntegrationHandler::invoiceBufferMillisecChanged, this,
                [&order] { order << QStringLiteral("invoice buffer"); });
        // All four sliders are given new values before accept, so every one of the four change
        // signals is expected exactly once.
        window->child("prescriptionPollDelaySlider")->setProperty("value", 300000);
        window->child("invoicePollDelaySlider")->setProperty("value", 3600000);
        window->child("prescriptionBufferSlider")->setProperty("value", 60000);
        window->child("invoiceBufferSlider")->setProperty("value", 28800000);
        // Accept writes the sliders in dialog order: both delays first, then both buffers,
        // prescriptions before invoices each time.
        QVERIFY(QMetaObject::invokeMethod(dialog(), "accept"));
        QCOMPARE(order, (QStringList{"prescription delay", "invoice delay", "prescription buffer", "invoice buffer"}));
        QCOMPARE(handler->prescriptionPollDelayMillisec(), 300000);
        QCOMPARE(handler->invoicePollDelayMillisec(), 3600000);
        QCOMPARE(handler->prescriptionBufferMillisec(), 60000);
        QCOMPARE(handler->invoiceBufferMillisec(), 28800000);
        // The settings file holds the saved values as plain integers, so they still apply after a
        // restart.
        QCOMPARE(stored(QStringLiteral("Integration/invoicePollDelayMillisec")).toLongLong(), 3600000);
        QCOMPARE(stored(QStringLiteral("Integration/invoiceBufferMillisec")).toLongLong(), 28800000);
        // Closing may happen after accept returns, so the test polls the visible property instead
        // of reading it once.
        QTRY_VERIFY(!dialog()->property("visible").toBool());
    }

    void pollingCloseResetsTheSliders()
    {
        show(QStringLiteral("PollingSettings.qml"));
        window->child("prescriptionPollDelaySlider")->setProperty("value", 600000);
        window->child("invoiceBufferSlider")->setProperty("value", 600000);
        // Reject discards the slider changes, and the next two checks show both sliders back at
        // the handler's values.
        QVERIFY(QMetaObject::invokeMethod(dialog(), "reject"));
        QTRY_VERIFY(!dialog()->property("visible").toBool());
        QCOMPARE(sliderValue("prescriptionPollDelaySlider"), 120000.0);
        // The invoice buffer returns to 0, its value after the fixture's reset, not to the 600000
        // that was dragged in.
        QCOMPARE(sliderValue("invoiceBufferSlider"), 0.0);
        QCOMPARE(handler->prescriptionPollDelayMillisec(), 120000);
    }

    void analyticsShowsTheStoredValues()
    {
        // The semicolon and brace in the password check that the value reaches the field unchanged
        // and is not split or escaped along the way.
        handler->setCloudParameters(QStringLiteral("LOC-7"), QStringLiteral("anna"), QStringLiteral("pw;}"));
        show(QStringLiteral("DataAnalytics.qml"));
        QCOMPARE(dialog()->property("heading").toString(), QStringLiteral("Data Analytics Settings"));
        // The server field shows the base URL of the loopback server that the fixture points the
        // cloud client at.
        QCOMPARE(window->text("serverField"), cloud.baseUrl().toString());
        QCOMPARE(window->text("locationKeyField"), QStringLiteral("LOC-7"));
        QCOMPARE(window->text("usernameField"), QStringLiteral("anna"));
        QCOMPARE(window->text("passwordField"), QStringLiteral("pw;}"));
        // Echo mode 2 hides the typed characters.
        QCOMPARE(window->child("passwordField")->property("echoMode").toInt(), 2); // TextInput.Password
        // The interval field shows 7 days, which the handler reports without the test setting it.
        QCOMPARE(window->text("intervalField"), QStringLiteral("7"));
        // No login has run yet, so the status is false and the upload button stays disabled.
        QVERIFY(!dialog()->property("status").toBool());
        QVERIFY(!window->child("startUploadButton")->property("enabled").toBool());
    }

    // Apply stores and logs in only when every field holds something.
    void analyticsApplyNeedsEveryField_data()
    {
        // The five strings follow fillAnalytics' field order: server, key, user, password,
        // interval. The placeholder SERVER is replaced by the live base URL when the test runs.
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<bool>("applies");
        const QString server = QStringLiteral("SERVER");
        QTest::newRow("all filled") << QStringList{server, "LOC-7", "anna", "pw", "3"} << true;
        QTest::newRow("no server") << QStringList{"", "LOC-7", "anna", "pw", "3"} << false;
        QTest::newRow("no key") << QStringList{server, "", "anna", "pw", "3"} << false;
        QTest::newRow("no user") << QStringList{server, "LOC-7", "", "pw", "3"} << false;
        QTest::newRow("no password") << QStringList{server, "LOC-7", "anna", "", "3"} << false;
        QTest::newRow("no interval") << QStringList{server, "LOC-7", "anna", "pw", ""} << false;
        // A 0 interval is refused even though every field holds text.
        QTest::newRow("interval 0") << QStringList{server, "LOC-7", "anna", "pw", "0"} << false;
        // A single blank counts as filled, so the dialog checks for an empty field and does not
        // trim before checking.
        QTest::newRow("blanks only count") << QStringList{server, " ", " ", " ", "1"} << true;
        QTest::newRow("semicolon and brace in the password")
            << QStringList{server, "LOC-7", "anna", "a;b}c{", "30"} << true;
        // Each 3000-character field with non-ASCII text must reach the handler and return on
        // reopen exactly as typed.
        QTest::newRow("non-ASCII and very long")
            << QStringList{server, QStringLiteral("Schlüssel-") + QString(3000, QLatin1Char('k')),
                           QStringLiteral("Åsa Ørsted-日本"), QStringLiteral("пароль-") + QString(3000, QLatin1Char('p')),
                           "365"}
            << true;
    }

    void analyticsApplyNeedsEveryField()
    {
        QFETCH(QStringList, fields);
        QFETCH(bool, applies);
        // Rows keep the readable placeholder; only the marker is swapped, so the no-server row
        // keeps its empty string.
        fields.replace(0, fields.at(0) == QLatin1String("SERVER") ? cloud.baseUrl().toString() : fields.at(0));
        show(QStringLiteral("DataAnalytics.qml"));
        // Taken before the fields are filled, so any write caused by filling or applying would
        // show as a difference.
        const QVariantMap before = storedCloudSettings();
        fillAnalytics(fields);
        // A 0 is refused by the field itself.
        if (fields.at(4) == QLatin1String("0"))
            QVERIFY(!window->child("intervalField")->property("acceptableInput").toBool());
        // The button's enabled state is the dialog's own check of the fields. The next line then
        // calls applied directly, so a disabled button cannot hide an apply that would still
        // store.
        QCOMPARE(window->child("applyButton")->property("enabled").toBool(), applies);
        QVERIFY(QMetaObject::invokeMethod(dialog(), "applied"));
        QVERIFY(waitForCloudAnswer(applies));
        if (!applies) {
            // A refused apply must leave all six stored keys as they were and send no request at
            // all.
            QCOMPARE(storedCloudSettings(), before);
            QCOMPARE(cloud.requestCount(), 0);
            return;
        }
        QCOMPARE(handler->cloudServer(), fields.at(0));
        QCOMPARE(handler->cloudLocationKey(), fields.at(1));
        QCOMPARE(handler->cloudUsername(), fields.at(2));
        QCOMPARE(handler->cloudPassword(), fields.at(3));
        // The interval text is compared as an integer, so "30" must become 30 days in the handler.
        QCOMPARE(handler->cloudUploadFrequencyDays(), fields.at(4).toInt());
        // The settings file does not hold the password as the plain text that was typed.
        QVERIFY(stored(QStringLiteral("TavrinEXCloud/psswd")).toString() != fields.at(3));
        // A successful apply sends exactly one login request, not one per changed field.
        QCOMPARE(requestsTo(cloud, "/api/login"), 1);
        // Reopened, the dialog shows what was stored.
        QVERIFY(window->reopen());
        QCOMPARE(window->text("passwordField"), fields.at(3));
        QCOMPARE(window->text("usernameField"), fields.at(2));
    }

    // "Start Upload Now" is off until the login holds; then one check of
    // the latest uploads, and the dialog closes.
    void startUploadNowWaitsForTheLogin()
    {
        // The first login is refused with HTTP 401, so the status must stay false after a
        // completed round trip.
        cloud.setReply("POST", "/api/login", HttpReply::json("{}", 401));
        show(QStringLiteral("DataAnalytics.qml"));
        fillAnalytics({cloud.baseUrl().toString(), "LOC-7", "anna", "wrong", "7"});
        QVERIFY(QMetaObject::invokeMethod(dialog(), "applied"));
        QVERIFY(waitForCloudAnswer());
        QCOMPARE(requestsTo(cloud, "/api/login"), 1);
        // A refused login leaves the dialog inactive and the upload button disabled.
        QVERIFY(!dialog()->property("status").toBool());
        QObject *button = window->child("startUploadButton");
        QVERIFY(!button->property("enabled").toBool());
        QVERIFY(window->screenshot(QStringLiteral("data-analytics-refused.png")));

        // The second reply carries an access token, which the handler takes as a held login.
        cloud.setReply("POST", "/api/login", HttpReply::json("{\"access_token\":\"tok\"}"));
        window->setText("passwordField", QStringLiteral("right"));
        QVERIFY(QMetaObject::invokeMethod(dialog(), "applied"));
        // The status turns true only after the reply is processed, hence the polling check.
        QTRY_VERIFY(dialog()->property("status").toBool());
        QVERIFY(button->property("enabled").toBool());
        QVERIFY(queueSettled());
        QVERIFY(window->screenshot(QStringLiteral("data-analytics-active.png")));
        // Earlier login requests are cleared, so the counts below measure only what the button
        // sends.
        cloud.clearRequests();
        QVERIFY(QMetaObject::invokeMethod(button, "clicked"));
        QVERIFY(cloud.waitForRequests(1));
        QVERIFY(queueSettled());
        // The button sends exactly one request, to get-latest-upload, and nothing else; the dialog
        // then closes by itself.
        QCOMPARE(requestsTo(cloud, "/api/get-latest-upload"), 1);
        QCOMPARE(cloud.requestCount(), 1);
        QTRY_VERIFY(!dialog()->property("visible").toBool());
    }

    void sixtyDayRefusedLoginShowsInvalidCredentials()
    {
        // Every login is refused, so the dialog must report it and stay open.
        cloud.setReply("POST", "/api/login", HttpReply::json("{}", 401));
        show(QStringLiteral("SixtyDayDispensing.qml"));
        QCOMPARE(window->child("passwordField")->property("echoMode").toInt(), 2);
        // Start stays disabled until username, password and location key all hold text.
        QVERIFY(!window->child("startButton")->property("enabled").toBool());
        window->setText("usernameField", QStringLiteral("anna"));
        window->setText("passwordField", QStringLiteral("wr;ong}"));
        window->setText("locationKeyField", QStringLiteral("LOC-7"));
        QVERIFY(window->child("startButton")->property("enabled").toBool());
        // Typing makes the button read Start, which the test captures before applying.
        QCOMPARE(window->child("startButton")->property("text").toString(), QStringLiteral("Start"));
        QVERIFY(QMetaObject::invokeMethod(dialog(), "applied"));
        // The response text shows the refusal, and the dialog stays visible with Start enabled, so
        // the user can correct the fields and retry.
        QTRY_COMPARE(window->text("responseText"), QStringLiteral("Invalid credentials"));
        QVERIFY(dialog()->property("visible").toBool());
        QVERIFY(window->child("startButton")->property("enabled").toBool());
        // The three values are stored first; the login is the calculator's.
        QCOMPARE(handler->cloudUsername(), QStringLiteral("anna"));
        QCOMPARE(handler->cloudPassword(), QStringLiteral("wr;ong}"));
        QCOMPARE(handler->cloudLocationKey(), QStringLiteral("LOC-7"));
        QCOMPARE(requestsTo(cloud, "/api/login"), 1);
        // The refused login leaves the handler's cloud inactive even though the three values were
        // stored.
        QVERIFY(!handler->isCloudActive());
        QVERIFY(window->screenshot(QStringLiteral("sixty-day-refused.png")));
    }

    // Once the login holds the calculation runs and the dialog gives way to
    // the main page's progress.
    void sixtyDayAcceptedLoginGivesWayToTheProgress()
    {
        show(QStringLiteral("SixtyDayDispensing.qml"));
        // Connected before applying, so the first progress signal is caught.
        QSignalSpy progress(handler.get(), &IntegrationHandler::sixtyDayDispensingCalculateProgress);
        window->setText("usernameField", QStringLiteral("anna"));
        window->setText("passwordField", QStringLiteral("pw"));
        window->setText("locationKeyField", QStringLiteral("LOC-7"));
        QVERIFY(QMetaObject::invokeMethod(dialog(), "applied"));
        // A held login closes the dialog; 20 s allows for the login and the handler's sixty-day
        // wait.
        QTRY_VERIFY_WITH_TIMEOUT(!dialog()->property("visible").toBool(), 20000);
        QCOMPARE(window->text("responseText"), QString());
        // The calculation is done once a progress value of at least 1.0 is emitted, within 60 s.
        QTRY_VERIFY_WITH_TIMEOUT(!progress.isEmpty() && progress.last().at(0).toDouble() >= 1.0, 60000);
    }
};

TAVRIN_TEST_MAIN(TestHandlerDialogs)
#include "test_handlerdialogs.moc"
