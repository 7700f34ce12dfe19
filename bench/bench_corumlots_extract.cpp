// Corum LOTS's analytics extraction of 20,000 scripts (117 columns each)
// into its buffer file, read from a SQLite stand-in over the real ODBC
// driver. Beside it the reference: the same statement over the same driver,
// every value fetched and turned into text, nothing built or written. The
// difference is the cost of the JSON objects and the file; the peak memory
// of a tenth of the rows shows whether the result is held whole.
#include "benchprocess.h"

#include "odbc/corumlotsapi.h"
#include "odbc/corumlotsstatements.h"
#include "odbc/odbcstatement.h"

#include "lotsfixture.h"
#include "odbcstandin.h"
#include "testenvironment.h"
#include "tsqlrewriter.h"

#include <QCoreApplication>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>

namespace {

constexpr int scriptCount = 20000;

QDateTime windowStart()
{
    return QDateTime(QDate(2024, 1, 1), QTime(0, 0));
}

QDateTime windowEnd(int scripts)
{
    // One script a minute from the start.
    return windowStart().addSecs(60 * (scripts - 1));
}

bool fill(LotsFixture &fixture)
{
    return fixture.addScriptsByTheMinute(scriptCount);
}

bool extract(const QString &databasePath, int scripts)
{
    CorumLotsApi api;
    api.setServerName(QStringLiteral("127.0.0.1"));
    api.setDatabaseName(databasePath);
    api.setUsername(QStringLiteral("lots"));
    api.setPassword(QStringLiteral("bench"));
    bool complete = false;
    QObject::connect(&api, &IntegrationApi::dataExtractionComplete, [&] { complete = true; });
    api.extractScriptData(windowStart(), windowEnd(scripts), false, nullptr, QString());
    return complete;
}

bool readOnly(const QString &databasePath, int scripts)
{
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QODBC3"), QStringLiteral("reference"));
        db.setDatabaseName(QStringLiteral("DRIVER={ODBC Driver 18 for SQL Server};Database=%1;").arg(databasePath));
        if (db.open()) {
            QSqlQuery query(db);
            query.setForwardOnly(true);
            const QString statement = CorumLotsStatements::withWindow(
                CorumLotsStatements::extractScripts(), windowStart(), windowEnd(scripts));
            if (OdbcStatement::prepare(query, statement) && query.exec()) {
                qint64 characters = 0;
                int rows = 0;
                while (query.next()) {
                    const QSqlRecord record = query.record();
                    for (int i = 0; i < record.count(); ++i)
                        characters += record.value(i).toString().size();
                    ++rows;
                }
                ok = rows == scripts && characters > 0;
            }
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("reference"));
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    TestEnvironment::prepare();
    QCoreApplication app(argc, argv);
    TestEnvironment::setAgentIdentity();
    if (!OdbcStandIn::registerAsSqlServer(OdbcStandIn::sqliteDriver()))
        return 2;
    const TSqlRewriter rewriter({QStringLiteral("Lots"), QStringLiteral("Tavrinhall")});
    OdbcStatement::setRewriteForTesting([rewriter](const QString &sql) { return rewriter.rewrite(sql); });

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("lots.db"));
    {
        LotsFixture fixture(path);
        if (!fixture.isValid() || !fill(fixture))
            return 2;
    }

    std::printf("Corum LOTS script extraction, SQLite stand-in over ODBC\n");
    const Measurement small = measureInChild([&] { return extract(path, scriptCount / 10); });
    const Measurement ours = measureInChild([&] { return extract(path, scriptCount); });
    const Measurement reference = measureInChild([&] { return readOnly(path, scriptCount); });
    printRow(qPrintable(QStringLiteral("extraction to buffer file, %1 scripts").arg(scriptCount / 10)), small);
    printRow(qPrintable(QStringLiteral("extraction to buffer file, %1 scripts").arg(scriptCount)), ours);
    printRow("same statement, values read as text only", reference);
    printRatio("time, extraction / read only", ours.seconds, reference.seconds);
    printRatio("peak memory, extraction / read only", ours.peakKiB, reference.peakKiB);
    printRatio("peak memory, 10x scripts / 1x", ours.peakKiB, small.peakKiB);
    return small.ok && ours.ok && reference.ok ? 0 : 1;
}
