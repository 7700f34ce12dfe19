// Fred Dispense's initial analytics upload of 50,000 patients (53 columns
// each) into its buffer file, read from the FoxPro stand-in (a SQLite file
// over the real ODBC driver). Beside it the reference: the same statement
// over the same driver, every value fetched and turned into text, nothing
// built or written. The difference is the cost of the JSON objects and the
// file; the peak memory shows whether the table is held whole.
#include "benchprocess.h"

#include "odbc/fredapi.h"
#include "odbc/fredstatements.h"
#include "odbc/odbcread.h"
#include "odbc/odbcstatement.h"

#include "fredfixture.h"
#include "testenvironment.h"

#include <QCoreApplication>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>

namespace {

constexpr int patientCount = 50000;

bool fill(FredFixture &fixture)
{
    return fixture.addScript(1, QDate(2024, 1, 1))
        && fixture.exec(QStringLiteral(
            "WITH RECURSIVE n(i) AS (SELECT 2 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
            "INSERT INTO patient SELECT i, printf('%-25s', 'Patient' || i), 'Pat                 ', 'Ms   ', "
            "'1 High St                               ', 'Parramatta               ', '2150', 'FAM00001', 'F', "
            "'0298765432    ', 'pat@example.test                        ', 'A', 'P', 'CN', '123456789012', "
            "'2025-01-01', '            ', '  ', '            ', '1970-01-02', '29512345671', '2026-01-01', "
            "printf('%-40s', 'none'), 'N', '        ', 0, 'N', '      ', '      ', '      ', '            ', "
            "'      ', '2020-01-01', 'AC', 'MC', 'HF0001', 'T1    ', '123456789012', '2025-06-30', 'N', 'N', "
            "'N', 'N', 'Y', 0, 'Y', 'N', i % 17, 12.5, 0, 0, '2024-01-01', 28 FROM n")
                                .arg(patientCount));
}

bool extract(const QString &folder)
{
    FredApi api;
    api.setPath(folder);
    bool complete = false;
    QObject::connect(&api, &IntegrationApi::dataExtractionComplete, [&] { complete = true; });
    api.extractPatientData(QDateTime(QDate(2024, 1, 1), QTime(0, 0)), QDateTime(QDate(2024, 1, 2), QTime(0, 0)),
                           true, nullptr, QString());
    return complete;
}

bool readOnly(const QString &folder)
{
    FredApi api;
    api.setPath(folder);
    int rows = 0;
    qint64 characters = 0;
    const bool opened = OdbcRead::withConnection(api.connection(), nullptr, [&](QSqlDatabase &db) {
        QSqlQuery query(db);
        query.setForwardOnly(true);
        if (!OdbcStatement::prepare(query, FredStatements::extractAllPatients()) || !query.exec())
            return;
        while (query.next()) {
            const QSqlRecord record = query.record();
            for (int i = 0; i < record.count(); ++i)
                characters += record.value(i).toString().size();
            ++rows;
        }
    });
    return opened && rows == patientCount && characters > 0;
}

} // namespace

int main(int argc, char **argv)
{
    TestEnvironment::prepare();
    QCoreApplication app(argc, argv);
    TestEnvironment::setAgentIdentity();
    QTemporaryDir dir;
    if (!FredFixture::installStandIn(dir.filePath(QStringLiteral("odbc")), false))
        return 2;
    const QString folder = dir.filePath(QStringLiteral("Fred"));
    {
        FredFixture fixture(folder);
        if (!fixture.isValid() || !fill(fixture))
            return 2;
    }

    std::printf("Fred Dispense initial patient upload, FoxPro stand-in (SQLite over ODBC)\n");
    const Measurement ours = measureInChild([&] { return extract(folder); });
    const Measurement reference = measureInChild([&] { return readOnly(folder); });
    printRow(qPrintable(QStringLiteral("extraction to buffer file, %1 patients").arg(patientCount)), ours);
    printRow("same statement, values read as text only", reference);
    printRatio("time, extraction / read only", ours.seconds, reference.seconds);
    printRatio("peak memory, extraction / read only", ours.peakKiB, reference.peakKiB);
    return ours.ok && reference.ok ? 0 : 1;
}
