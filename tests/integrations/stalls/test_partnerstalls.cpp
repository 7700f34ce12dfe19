// For every line of the partner list: while the partner's stand-in holds a
// reply of its reads (a poll, the extraction and the 60-day read, all at
// once), released only by the run, the main thread still handles a queued
// event that reads every property the window may bind to; then the reply is
// released and every read answers. Each reply of the reads is held in turn
// (one run each), so that a wait anywhere along the reads shows. No timing:
// a main thread that waited on the partner would handle the event only
// after the run's watchdog released the reply. Each run is a child process
// of this program.
//
// For every ODBC partner of the list, the agent itself (a child process)
// with that partner switched on against a database server that accepts and
// never answers, through a driver that keeps no login time-out: its start
// completes, its main thread answers while the login waits, and SIGTERM
// ends it within 5 s.
#include "hanginglogin.h"
#include "partnerlist.h"
#include "partnerstalls.h"

#include "testenvironment.h"

#include <QCoreApplication>
#include <QtTest>

// The quit ends the agent within this, whatever a login waits for.
constexpr int quitBoundMs = 5000;

class TestPartnerStalls : public QObject
{
    Q_OBJECT

    HangingLogin::Runner agents;

private slots:
    void initTestCase()
    {
        QString why;
        QVERIFY2(agents.start(&why), qPrintable(why));
    }

    void liveWhileAReplyIsHeld_data()
    {
        QTest::addColumn<QString>("partner");
        for (const Partner &partner : Partners::list())
            QTest::newRow(qPrintable(partner.title)) << partner.publishedName;
    }

    void liveWhileAReplyIsHeld()
    {
        QFETCH(QString, partner);
        using namespace PartnerStalls;
        const QString self = QCoreApplication::applicationFilePath();
        const Outcome free = runInChild(self, partner, Mode::Fast, 0, 240000);
        QVERIFY2(free.ok, qPrintable(free.failure));
        QVERIFY(free.replies > 0);
        for (const QString &read : free.reads)
            QVERIFY2(!read.endsWith(QLatin1String(":unanswered")), qPrintable(read));
        int held = 0;
        for (int reply = 1; reply <= free.replies; ++reply) {
            const Outcome outcome = runInChild(self, partner, Mode::Held, reply, 240000);
            // Reads that ran in another order may have ended in fewer replies.
            if (reply > 1 && outcome.failure == QLatin1String(noReplyHeld))
                continue;
            QVERIFY2(outcome.ok, qPrintable(QStringLiteral("reply %1 of %2 held: %3 (reads: %4)")
                                                .arg(reply)
                                                .arg(free.replies)
                                                .arg(outcome.failure, outcome.reads.join(QStringLiteral(", ")))));
            QVERIFY(outcome.liveWhileHeld);
            ++held;
        }
        QVERIFY(held > 0);
    }

    void agentLiveWhileALoginHangs_data()
    {
        QTest::addColumn<QString>("partner");
        QTest::addColumn<bool>("atStart");
        const auto partners = HangingLogin::odbcPartners();
        for (const auto &partner : partners) {
            const QByteArray name = partner.first.toUtf8();
            QTest::addRow("%s, at the start", name.constData()) << partner.first << true;
            if (partner.second)
                QTest::addRow("%s, a poll's test", name.constData()) << partner.first << false;
        }
        QVERIFY(!partners.isEmpty());
    }

    void agentLiveWhileALoginHangs()
    {
        QFETCH(QString, partner);
        QFETCH(bool, atStart);
        const HangingLogin::Outcome outcome = agents.run(QStringLiteral(LOGIN_VICTIM_PATH), partner, atStart);
        QVERIFY2(outcome.ok, qPrintable(outcome.failure));
        qInfo("%s: started in %lld ms; longest main-thread gap %lld ms while the login waited; ended %lld ms "
              "after SIGTERM",
              QTest::currentDataTag(), outcome.startMs, outcome.longestGapMs, outcome.quitMs);
        QVERIFY2(outcome.quitMs <= quitBoundMs, qPrintable(QString::number(outcome.quitMs)));
    }
};

int main(int argc, char *argv[])
{
    TestEnvironment::prepare();
    QCoreApplication app(argc, argv);
    TestEnvironment::setAgentIdentity();
    const int child = PartnerStalls::childMain();
    if (child >= 0)
        return child;
    TestPartnerStalls test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_partnerstalls.moc"
