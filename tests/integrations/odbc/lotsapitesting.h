#pragma once

#include "odbc/corumlotsapi.h"

#include <QDateTime>
#include <QFile>
#include <QMutex>
#include <QSignalSpy>
#include <QString>
#include <QTest>

// Opens up what the tests need to reach: the connection lock (to play a
// reader that holds it) and the buffer files.
class LotsApiUnderTest : public CorumLotsApi
{
public:
    using CorumLotsApi::CorumLotsApi;
    QMutex &connectionLock() { return *mutex; }
    QFile &scriptFile() { return scriptBufferFile; }
    QFile &patientFile() { return patientBufferFile; }
    QFile &scriptZip() { return scriptZipFile; }
    QFile &patientZip() { return patientZipFile; }
};

// How one read ended, as its caller learns it.
struct ReadOutcome
{
    int completed = 0;
    int failed = 0;
    QString reason;
};

// Runs one read by its operation's name ("getScripts", "getScriptsSync",
// "getInvoices", "extractPatientData", "extractScriptData") on the calling
// thread and waits up to 10 s for its outcome; records it returns are
// deleted.
inline ReadOutcome runRead(CorumLotsApi *api, const QString &operation, const QDateTime &from,
                           const QDateTime &to)
{
    QSignalSpy scriptsComplete(api, &IntegrationApi::getScriptsComplete);
    QSignalSpy scriptsFailed(api, &IntegrationApi::getScriptsFailed);
    QSignalSpy invoicesComplete(api, &IntegrationApi::getInvoicesComplete);
    QSignalSpy invoicesFailed(api, &IntegrationApi::getInvoicesFailed);
    QSignalSpy extractionComplete(api, &IntegrationApi::dataExtractionComplete);
    QSignalSpy extractionFailed(api, &IntegrationApi::dataExtractionFailed);
    ReadOutcome outcome;
    if (operation == QLatin1String("getScriptsSync")) {
        bool ok = false;
        const QList<IntegrationItem *> items = api->getScriptsSync(from, to, nullptr, &ok);
        qDeleteAll(items);
        (ok ? outcome.completed : outcome.failed) = 1;
        return outcome;
    }
    if (operation == QLatin1String("getScripts"))
        api->getScripts(from, to, false);
    else if (operation == QLatin1String("getInvoices"))
        api->getInvoices(from, to, false);
    else if (operation == QLatin1String("extractPatientData"))
        api->extractPatientData(from, to, false, nullptr, QString());
    else if (operation == QLatin1String("extractScriptData"))
        api->extractScriptData(from, to, false, nullptr, QString());
    auto total = [&] {
        return scriptsComplete.count() + scriptsFailed.count() + invoicesComplete.count()
            + invoicesFailed.count() + extractionComplete.count() + extractionFailed.count();
    };
    for (int waited = 0; total() == 0 && waited < 10000; waited += 20)
        QTest::qWait(20);
    if (!scriptsComplete.isEmpty())
        qDeleteAll(scriptsComplete.at(0).at(0).value<QList<IntegrationItem *>>());
    if (!invoicesComplete.isEmpty())
        qDeleteAll(invoicesComplete.at(0).at(0).value<QList<IntegrationInvoiceItem *>>());
    outcome.completed = scriptsComplete.count() + invoicesComplete.count() + extractionComplete.count();
    outcome.failed = scriptsFailed.count() + invoicesFailed.count() + extractionFailed.count();
    if (!scriptsFailed.isEmpty())
        outcome.reason = scriptsFailed.at(0).at(3).toString();
    else if (!invoicesFailed.isEmpty())
        outcome.reason = invoicesFailed.at(0).at(3).toString();
    else if (!extractionFailed.isEmpty())
        outcome.reason = extractionFailed.at(0).at(7).toString();
    return outcome;
}
