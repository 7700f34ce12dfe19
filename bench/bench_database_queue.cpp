// Queues 10,000 script records through Database into the PostgreSQL
// stand-in, and makes the same 10,000 procedure calls with psql against the
// same server, in the same run; prints both rates and their ratio.
//
//   build/bench/bench_database_queue [records]

#include "records/integrationitem.h"
#include "database/database.h"
#include "log/logger.h"

#include "pgstandin.h"
#include "testenvironment.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTextStream>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Builds one record whose source ID and script number carry n, so all count records differ; every
// other value is fixed, including accented names and apostrophes, so both the Database path and
// the psql path carry the same non-ASCII and quote-bearing text. The caller owns the returned
// object.
IntegrationItem *makeScript(int n)
{
    auto *item = new IntegrationItem(
        QStringLiteral("BENCH-%1").arg(n), QStringLiteral("Zoë"), QStringLiteral("Ní Bhriain"),
        QDate(1961, 2, 28), QStringLiteral("F"), QStringLiteral("12 O'Brien St"),
        QStringLiteral("Newtown"), QStringLiteral("2042"), QStringLiteral("NSW"), QString(),
        QStringLiteral("02 9000 0000"), QStringLiteral("0400 000 001"), QStringLiteral("2123456701"),
        QStringLiteral("1"), QStringLiteral("Seán"), QStringLiteral("O'Brien"), QStringLiteral("M"),
        QStringLiteral("123456"), QStringLiteral("MED0001234567"), QStringLiteral("Family Clinic"),
        QStringLiteral("1 King St"), QStringLiteral("Newtown"), QStringLiteral("NSW"),
        QStringLiteral("2042"), QStringLiteral("02 9000 0000"), QStringLiteral("dr@example.invalid"),
        QStringLiteral("Ana"), QStringLiteral("Müller"), QStringLiteral("PHA0001234567"),
        QStringLiteral("F"), QDate(1985, 11, 3), QStringLiteral("ana@example.invalid"),
        QStringLiteral("02 9111 1111"), QStringLiteral("0411 111 111"),
        QStringLiteral("02 9222 2222"), 3, QDateTime(QDate(2024, 3, 1), QTime(8, 5, 9, 42)),
        QStringLiteral("PARACETAMOL 500MG"), QStringLiteral("10021K"), 2.5,
        QStringLiteral("S-%1").arg(n));
    item->setIncomingProductName(QStringLiteral("Panadol 500 mg"));
    // Every seventh record (n = 0, 7, 14, ...) is S8, so the batch mixes both values of the flag.
    item->setIsS8(n % 7 == 0);
    return item;
}

// Makes a SQL string literal by doubling each single quote, so 12 O'Brien St becomes '12 O''Brien
// St'; a null QString becomes the bare word NULL instead.
QString literal(const QString &text)
{
    if (text.isNull())
        return QStringLiteral("NULL");
    QString escaped = text;
    escaped.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + escaped + QLatin1Char('\'');
}

QString boolean(bool b)
{
    return b ? QStringLiteral("true") : QStringLiteral("false");
}

// The same call, with the same values, as one SQL statement.
QString plainCall(const IntegrationItem &i)
{
    // Arguments follow the procedure's order: numbers unquoted, flags as true or false, and the
    // dispensed time with milliseconds after a colon, e.g. '2024-03-01 08:05:09:042' for the time
    // set in makeScript. The last argument is a fixed false, not taken from the item.
    const QStringList args{
        literal(i.integrationQueueSourceID()), literal(i.patientFirstName()),
        literal(i.patientLastName()), literal(i.patientDateOfBirth().toString(QStringLiteral("yyyy-MM-dd"))),
        literal(i.patientSex()), literal(i.patientAddress()), literal(i.patientCity()),
        literal(i.patientPostCode()), literal(i.patientState()), literal(i.patientEmail()),
        literal(i.patientPhoneNumber()), literal(i.patientMobileNumber()),
        literal(i.patientMedicareNumber()), literal(i.patientMedicareCardPosition()),
        literal(i.doctorFirstName()), literal(i.doctorLastName()), literal(i.doctorSex()),
        literal(i.doctorPrescriberNumber()), literal(i.doctorAhpra()), literal(i.doctorClinicName()),
        literal(i.doctorAddress()), literal(i.doctorCity()), literal(i.doctorState()),
        literal(i.doctorPostCode()), literal(i.doctorWorkPhone()), literal(i.doctorEmail()),
        literal(i.pharmacistFirstName()), literal(i.pharmacistLastName()),
        literal(i.pharmacistAhpra()), literal(i.pharmacistSex()),
        literal(i.pharmacistDateOfBirth().toString(QStringLiteral("yyyy-MM-dd"))),
        literal(i.pharmacistEmail()), literal(i.pharmacistHomePhoneNumber()),
        literal(i.pharmacistMobileNumber()), literal(i.pharmacistWorkPhoneNumber()),
        QString::number(i.pharmacistRole()),
        literal(i.dispensedDate().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss:zzz"))),
        literal(i.incomingProductName()), literal(i.matchName()), literal(i.drugTPP()),
        QString::number(i.quantity()), literal(i.scriptNumber()), boolean(i.isOwing()),
        boolean(i.isDeferred()), boolean(i.isDeleted()), boolean(i.isS8()), boolean(false)};
    // One statement per line, so the script file ends up holding exactly count calls.
    return QStringLiteral("SELECT * FROM AddToIntegrationQueue(%1);\n").arg(args.join(QStringLiteral(", ")));
}

} // namespace

int main(int argc, char *argv[])
{
    TestEnvironment::prepare();
    QCoreApplication app(argc, argv);
    TestEnvironment::setAgentIdentity();
    // With no argument 10000 records are used; a non-numeric argument gives toInt() 0, hence an
    // empty batch.
    const int count = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 10000;

    PgStandIn server;
    if (!server.start()) {
        std::fprintf(stderr, "stand-in did not start: %s\n", qPrintable(server.errorText()));
        return 1;
    }
    // Logged as the agent logs, to a file only.
    new Logger(false, &app);
    // The handler is installed before Database is created, so its messages go to the logger's file
    // rather than the console; the logger is parented to app, which deletes it.
    qInstallMessageHandler(Logger::loggerMessageHandler);
    Database db;
    db.updateConnectionSettings(QStringLiteral("127.0.0.1"), QString::number(server.port()));

    // owned keeps every record alive until main returns, while batch holds the raw pointers handed
    // to Database; the records must outlive the asynchronous call.
    std::vector<std::unique_ptr<IntegrationItem>> owned;
    QList<IntegrationItem *> batch;
    for (int n = 0; n < count; ++n) {
        owned.emplace_back(makeScript(n));
        batch << owned.back().get();
    }

    // The psql script is written before either timer starts, so building it is counted in neither
    // measurement.
    QFile script(server.odbcIniFolder() + QStringLiteral("/plain-calls.sql"));
    if (!script.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "cannot write the psql script\n");
        return 1;
    }
    for (const IntegrationItem *item : qAsConst(batch))
        script.write(plainCall(*item).toUtf8());
    script.close();
    // Adds read access for other users to the owner's read and write.
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);

    // Ours: one asynchronous batch, as the handler hands it over.
    server.clearRecords();
    QElapsedTimer timer;
    timer.start();
    bool done = false;
    int queued = 0;
    // addIntegrationItem runs on the whole batch; the callback counts the results
    // Database::wasQueued accepts, keeps the batch's success flag and quits the event loop, so
    // app.exec() below returns only once the call has finished.
    db.dbAsyncCall(&db,
        [&](QList<QVariantMap> results, bool ok) {
            for (const QVariantMap &r : results)
                queued += Database::wasQueued(r) ? 1 : 0;
            done = ok;
            app.quit();
        },
        &Database::addIntegrationItem, batch, false);
    app.exec();
    const qint64 oursMs = timer.elapsed();
    // The run counts only if the batch succeeded and every record reports queued.
    if (!done || queued != count) {
        std::fprintf(stderr, "ours queued %d of %d\n", queued, count);
        return 1;
    }

    // Plain client: psql, the same calls with the same values.
    server.clearRecords();
    timer.restart();
    if (!server.psqlFile(script.fileName())) {
        std::fprintf(stderr, "psql failed: %s\n", qPrintable(server.errorText()));
        return 1;
    }
    const qint64 plainMs = timer.elapsed();
    // Printed for comparison only; the psql row count is not checked against count.
    const int plainRows = server.recordedScripts().size();

    // A 0 ms run is taken as 1 ms to avoid dividing by zero; 10000 records in 2500 ms gives 4000
    // calls/s.
    const double oursRate = count * 1000.0 / qMax<qint64>(oursMs, 1);
    const double plainRate = count * 1000.0 / qMax<qint64>(plainMs, 1);
    std::printf("records: %d (psql recorded %d)\n", count, plainRows);
    std::printf("ours  (Database, ODBC): %7lld ms  %8.0f calls/s\n", (long long)oursMs, oursRate);
    std::printf("plain (psql)          : %7lld ms  %8.0f calls/s\n", (long long)plainMs, plainRate);
    // A ratio above 1 means the Database path took longer than psql.
    std::printf("ratio ours/plain time : %.2f\n", double(oursMs) / qMax<qint64>(plainMs, 1));
    return 0;
}
