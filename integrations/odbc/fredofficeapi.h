#pragma once

#include "odbcintegration.h"

#include <QMap>
#include <QMutex>

#include <memory>

class FredLookups;

// Fred Office: a pharmacy back office on SQL Server. Reads closed supplier
// invoices for the invoice poll, each line's Fred drug code mapped to its
// AMT TPP code through Fred Dispense while that is active, else through a
// table shipped with the program. Reads no scripts and extracts nothing.
class FredOfficeApi : public OdbcLoginIntegration
{
    Q_OBJECT

public:
    // The shipped table: a header, then a Fred drug code and an AMT TPP code
    // per line, separated by white space.
    static constexpr const char *mappingResource = ":/Integration/Fredcodeamt2021-11-01.txt";
    static void setMappingResourceForTesting(const QString &path);

    static OdbcIntegrationProfile fredOfficeProfile();

    // fred: Fred Dispense (not owned), which outlives this object.
    explicit FredOfficeApi(FredLookups *fred, QObject *parent = nullptr);

    void getInvoices(QDateTime from, QDateTime to, bool ignoreRemoved) override;

    // The shipped table, read once and kept: Fred drug code -> AMT TPP
    // code; shared with the reads, which may run side by side.
    struct AmtMapping
    {
        QMutex mutex;
        QMap<QString, QString> codes;
    };

public slots:
    // Fred Dispense inactive: this integration goes inactive too.
    void updateFredApiActive();

private:
    // Run on the read's thread with what they are given only; fredActive
    // is Fred Dispense's state when the read was asked for.
    static QString getFredOfficeMapping(const QString &fredDrugCode, FredLookups *fred, bool fredActive,
                                        AmtMapping &mapping);
    static void buildAMTDrugMapping(QMap<QString, QString> &codes);

    FredLookups *fred = nullptr;
    const std::shared_ptr<AmtMapping> amtMapping = std::make_shared<AmtMapping>();
};
