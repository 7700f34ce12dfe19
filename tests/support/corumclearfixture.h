#pragma once

#include "pgstandin.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <QVariantHash>

// Corum Clear as a test meets it: the partner's prescriptions view in a
// PostgreSQL cluster of its own (reached through the same ODBC driver with
// the connection string the partner's utility hands out), and a stand-in of
// that utility in a client folder, printing the utility's output format.
//
// The partner's connection string names no port, so the fixture points the
// PostgreSQL driver's default port (PGPORT) at its cluster; connection
// strings with a port part, such as the local database's, are not affected.
// Its reads stream rows as the partner's driver does (see start()).
class CorumClearFixture
{
public:
    static constexpr const char *login = "clearuser";
    static constexpr const char *loginPassword = "Cl3ar-pass";

    CorumClearFixture() = default;
    CorumClearFixture(const CorumClearFixture &) = delete;
    CorumClearFixture &operator=(const CorumClearFixture &) = delete;

    // Starts the cluster, creates the view, its login and the utility.
    bool start();
    QString errorText() const { return error; }
    PgStandIn &server() { return cluster; }

    // The folder that stands for the partner client's installation.
    QString clientDirectory() const { return clientDir.path(); }
    // What the utility prints; by default the details of this fixture.
    QByteArray defaultOutput() const;
    void setUtilityOutput(const QByteArray &output);
    // A utility that prints nothing and keeps running.
    void setUtilitySilent();
    // The arguments the utility was last started with.
    QStringList utilityArguments() const;

    // Rows of the view: column name (as the view spells it) -> value; a
    // missing or null value is NULL.
    bool addRows(const QList<QVariantHash> &rows);
    bool clearRows();
    // Makes every read of the view fail (true) or work again (false).
    bool breakView(bool broken);
    // Holds every read of the view until releaseReads() (two minutes at
    // most), so a test can act while a read is in hand; readHeld() tells
    // that one has reached the hold.
    bool holdReads();
    bool readHeld();
    bool releaseReads();

    static QVariantHash sampleRow(const QString &scriptNumber, const QDateTime &dispensed);

    // Bulk rows for benchmarks, made by the server: scripts 1 to count
    // (numbers of eight digits), every column filled, the first dispensed
    // at firstUtc and each next one secondsApart later.
    bool addGeneratedRows(int count, const QDateTime &firstUtc, int secondsApart);

private:
    bool writeUtility(const QByteArray &script);

    PgStandIn cluster;
    QTemporaryDir clientDir;
    QString error;
};
