#pragma once

#include "sqlfixture.h"

#include <QDateTime>

// A POS Works instance's database as a SQLite file named "Integrations"
// (schema in data/posworks_schema.sql) in a folder of the test's: the agent
// names the database by that bare name, which the SQLite ODBC driver opens
// relative to the working folder. The defaults make every row readable; a
// test overrides the fields its case is about.
class PosWorksFixture : public SqlFixture
{
public:
    explicit PosWorksFixture(const QString &folder);

    static QDateTime defaultTime();

    // A script of [tavrin_hall] with its patient, doctor and pharmacist (ids
    // equal to the script's unless `script` names others; an id of 0 or NULL
    // adds no row).
    bool addHallScript(int scriptId, const QVariantMap &script = {});
    // The same in [tavrin_pro] (PrescriberId and DispenserId name the
    // prescriber and the pharmacist).
    bool addProScript(int scriptId, const QVariantMap &script = {});
    bool addProPatient(int patientId, const QVariantMap &patient = {});
    // One line of invoice invoiceId (number "PW-<id>" unless `line` names
    // one) with its drug.
    bool addInvoiceLine(int invoiceId, int lineId, const QVariantMap &line = {});

    // Replaces a table by a view of the same name whose rows fail while
    // being read, so that a statement prepares and then fails to execute.
    bool makeFailOnRead(const QString &table);
};
