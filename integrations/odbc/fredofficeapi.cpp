/*
 * Connects the invoice poll to this integration's statements, its row mapping and its drug-code
 * mapping. getInvoices fills an InvoicesRead with the windowed statements and a build callback,
 * then hands it to runInvoicesRead. The callback turns grouped rows into invoices. For each drug
 * code it asks the lookups object first, if that was active when the read was requested. Otherwise
 * it uses a mapping file that is loaded lazily into one mutex-guarded map shared by every read.
 */
#include "fredofficeapi.h"

#include "fredofficerows.h"
#include "fredofficestatements.h"

#include "core/fredlookups.h"
#include "log/log.h"

#include <QFile>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QTextStream>

namespace {

// This is empty unless a test set it. When set, it replaces the built-in resource path as the
// mapping file.
QString g_mappingResource;

// The invoice read words its lines as the partners' invoice reads do, but
// for its start and its execution line, which names no origin.
OdbcRead::Words invoiceWords()
{
    // Starts from the shared invoice wording with this origin text and replaces only the start
    // line and the execution-failure line.
    OdbcRead::Words w = OdbcPollRead::invoiceWords(QStringLiteral("FredOfficeApi::getInvoices::<lambda_2>::operator ()"));
    w.start = {QStringLiteral("    START")};
    w.executeFailed = {QStringLiteral("Failed to execute statement, error: %1"), OdbcRead::Line::DebugStream};
    return w;
}

} // namespace

void FredOfficeApi::setMappingResourceForTesting(const QString &path)
{
    g_mappingResource = path;
}

OdbcIntegrationProfile FredOfficeApi::fredOfficeProfile()
{
    OdbcIntegrationProfile p;
    p.dispensingName = QStringLiteral("fredoffice");
    p.connectionName = QStringLiteral("FRED OFFICE DRIVER");
    p.keyPrefix = QStringLiteral("FredOffice");
    p.logName = QStringLiteral("FredOfficeApi");
    p.activatedText = QStringLiteral("FRED Office integration activated");
    p.deactivatedText = QStringLiteral("FRED Office integration deactivated");
    p.statusQueryType = 24;
    p.testStatement = FredOfficeStatements::testConnection();
    p.testEmptyText = QStringLiteral("Drugs have not imported from FRED Dispense");
    return p;
}

FredOfficeApi::FredOfficeApi(FredLookups *fred, QObject *parent)
    : OdbcLoginIntegration(fredOfficeProfile(), parent)
    , fred(fred)
{
}

void FredOfficeApi::updateFredApiActive()
{
    // This can only turn the integration off. It never turns it back on when the lookups become
    // active again.
    if (!fred || !fred->isActive())
        setActive(false);
}

void FredOfficeApi::getInvoices(QDateTime from, QDateTime to, bool ignoreRemoved)
{
    InvoicesRead read;
    read.connection = connection();
    read.prefix = logPrefix(QStringLiteral("getInvoices"), from, to);
    read.query.statement = FredOfficeStatements::invoices(from, to);
    read.query.hasWindow = true;
    read.query.from = from;
    read.query.to = to;
    read.words = invoiceWords();
    read.idColumn = QStringLiteral("InvoiceNumber");
    read.sharedNumbers.statement = FredOfficeStatements::invoiceNumberSuppliers(from, to);
    read.sharedNumbers.keyColumn = QStringLiteral("SupplierId");
    // The callback can outlive this call. It therefore captures the pointer, the active state as
    // it is now, and a copy of the shared_ptr, which keeps the mapping alive for the whole read.
    read.build = [f = fred, active = fred && fred->isActive(), mapping = amtMapping](const OdbcPollRead::InvoiceGroups &groups) {
        return FredOfficeRows::invoiceItems(
            groups, [&](const QString &code) { return getFredOfficeMapping(code, f, active, *mapping); });
    };
    runInvoicesRead(read, ignoreRemoved);
}

QString FredOfficeApi::getFredOfficeMapping(const QString &fredDrugCode, FredLookups *fred, bool fredActive,
                                            AmtMapping &mapping)
{
    if (fredActive && fred) {
        const QString tpp = fred->getTPP(fredDrugCode);
        // An empty TPP from the lookups falls through to the file mapping.
        if (!tpp.isEmpty())
            return tpp;
    }
    QMutexLocker lock(&mapping.mutex);
    // The map is loaded under the mutex. If the file yielded no usable lines, the map stays empty
    // and the file is read again on the next call.
    if (mapping.codes.isEmpty())
        buildAMTDrugMapping(mapping.codes);
    const auto found = mapping.codes.constFind(fredDrugCode);
    if (found != mapping.codes.constEnd())
        return found.value();
    log(QStringLiteral("FredOfficeApi::getFredOfficeMapping(): Unable to find AMT mapping for Fred Drug Code:")
        + fredDrugCode);
    // On a miss the caller gets empty text after the log line.
    return QString();
}

void FredOfficeApi::buildAMTDrugMapping(QMap<QString, QString> &mapping)
{
    QFile file(g_mappingResource.isEmpty() ? QLatin1String(mappingResource) : g_mappingResource);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        log(QStringLiteral("FredOfficeApi::buildAMTDrugMapping(): Unable to read mapping file"));
    } else {
        static const QRegularExpression blanks(QStringLiteral("\\s+"));
        QTextStream in(&file);
        while (!in.atEnd()) {
            // Fields are split at runs of white space, so "12345 67890" maps 12345 to 67890. Words
            // after the second are ignored, and a later line with the same code replaces the
            // earlier one.
            const QStringList fields = in.readLine().split(blanks);
            // A line without a code and its TPP maps nothing.
            if (fields.size() >= 2)
                mapping.insert(fields.at(0), fields.at(1));
        }
    }
    // The size is logged whether or not the file opened.
    log(QStringLiteral("FredOfficeApi::buildAMTDrugMapping(): Map size: ") + QString::number(mapping.size()));
}
