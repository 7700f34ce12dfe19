// FredNxtApi's analytics extractions: the partner's own patients and
// scripts, unchanged as their models write them, into the two buffer files.
#include "frednxt/frednxtapi.h"

#include "frednxt/jobs/apipatients.h"
#include "frednxt/jobs/apiscripts.h"
#include "frednxt/partnerwait.h"

#include <QDebug>
#include <QMutexLocker>

namespace {

using DoraVarezoreDuvu::ApiPatients;
using DoraVarezoreDuvu::ApiScripts;
using TpiScripts = QList<DoraVarezoreDuvu::DoraVarezoreDuvuTPI_Integration_Api_V1_2_Models_Script>;

// Logs the whole requested range, not the window that failed.
void reportFailure(const char *handler, const QDateTime &from, const QDateTime &to)
{
    qInfo() << handler << "Error getting scripts from:" << from << "Todate:" << to;
}

} // namespace

// Each start is the previous start plus one month, so clamped days carry forward. From Jan 31, the
// next starts are Feb 28 (or 29) and then Mar 28. From Jan 15 to Mar 1 gives [Jan 15, Feb 15] and
// [Feb 15, Mar 1]; the next start, Mar 15, is after to. When from equals to, there is one window
// [from, from].
QList<FredNxtApi::Window> FredNxtApi::monthWindows(const QDateTime &from, const QDateTime &to)
{
    QList<Window> windows;
    // Month steps from an invalid start never pass the end.
    if (!from.isValid() || !to.isValid())
        return windows;
    for (QDateTime start = from; to >= start; start = start.addMonths(1)) {
        const QDateTime monthLater = start.addMonths(1);
        // The last window is cut short at to, never past it.
        windows.append({start, to < monthLater ? to : monthLater});
    }
    return windows;
}

// The network manager argument is unused. All patients come in one request rather than in month
// windows.
void FredNxtApi::extractPatientData(QDateTime from, QDateTime to, bool isInitialUpload, QNetworkAccessManager *,
                                    const QString &token)
{
    // Two extractions never write one file together.
    QMutexLocker lock(&extractionMutex);
    resetBufferFile(&patientBufferFile);
    QList<DoraVarezoreDuvu::DoraVarezoreDuvuTPI_Integration_Api_V1_1_Models_Patient> patients;
    // Uses a query object local to this call, built on the General current at this moment.
    ApiPatients query(general());
    // The lambda sends the request and the ok/error signals end the wait. On an initial upload, an
    // invalid QDateTime is passed in place of from.
    const bool succeeded = PartnerWait::answer(
        this, query, &ApiPatients::getPatientsForTavrinProSignalOK, &ApiPatients::getPatientsForTavrinProSignalE,
        [&] { query.getPatientsForTavrinPro(storedKey(tavrinProKeyKey), isInitialUpload ? QDateTime() : from, 0); },
        &patients);
    if (!succeeded) {
        reportFailure("FredNxtApi::extractPatientData::<lambda_2>::operator ()", from, to);
        abandonBufferFile(QStringLiteral("patient"), to, isInitialUpload, &patientBufferFile, &patientZipFile, token,
                          QStringLiteral("the partner's patients could not be read"));
        return;
    }
    // Written here, on the extraction's thread, not on the window's.
    for (const auto &patient : qAsConst(patients)) {
        // A false return from the append stops writing the remaining patients.
        if (!appendJsonObjectToBufferFile(patient.asJsonObject(), &patientBufferFile))
            break;
    }
    finishBufferFile(QStringLiteral("patient"), to, isInitialUpload, &patientBufferFile, &patientZipFile, token);
}

void FredNxtApi::extractScriptData(QDateTime from, QDateTime to, bool isInitialUpload, QNetworkAccessManager *,
                                   const QString &token)
{
    QMutexLocker lock(&extractionMutex);
    // An initial upload reads by dispensed date; later uploads read by modified date. The handler
    // strings only label the failure log.
    if (isInitialUpload)
        extractScripts(from, to, isInitialUpload, token, "FredNxtApi::getScriptsHistory::<lambda_2>::operator ()",
                       &ApiScripts::getScriptsByDispensedDateMedicationManagementApi,
                       &ApiScripts::getScriptsByDispensedDateMedicationManagementApiSignalOK,
                       &ApiScripts::getScriptsByDispensedDateMedicationManagementApiSignalE);
    else
        extractScripts(from, to, isInitialUpload, token, "FredNxtApi::getModifiedScripts::<lambda_2>::operator ()",
                       &ApiScripts::getScriptsByModifiedDateMedicationManagement,
                       &ApiScripts::getScriptsByModifiedDateMedicationManagementSignalOK,
                       &ApiScripts::getScriptsByModifiedDateMedicationManagementSignalE);
}

// Each window gets a fresh ApiScripts and a fresh key read, and the scripts are appended in window
// order. When monthWindows returns none, the file is reset and then finished empty.
void FredNxtApi::extractScripts(const QDateTime &from, const QDateTime &to, bool isInitialUpload, const QString &token,
                                const char *handler, ScriptsOperation operation, ScriptsOk ok, ScriptsError error)
{
    resetBufferFile(&scriptBufferFile);
    for (const Window &window : monthWindows(from, to)) {
        TpiScripts scripts;
        ApiScripts query(general());
        // Besides the window bounds and the key, each call passes the literal "None" and 0.
        const bool succeeded = PartnerWait::answer(
            this, query, ok, error,
            [&] {
                (query.*operation)(window.start.toString(Qt::ISODate), window.end.toString(Qt::ISODate),
                                   storedKey(tavrinProKeyKey), QStringLiteral("None"), 0);
            },
            &scripts);
        if (!succeeded) {
            // A gap would be uploaded as a complete history: the file fails,
            // and the cloud asks again at its next check.
            reportFailure(handler, from, to);
            // Unlike the failure log, the reason names the failing window's bounds.
            abandonBufferFile(QStringLiteral("script"), to, isInitialUpload, &scriptBufferFile, &scriptZipFile, token,
                              QStringLiteral("the partner's scripts from %1 to %2 could not be read")
                                  .arg(window.start.toString(Qt::ISODate), window.end.toString(Qt::ISODate)));
            return;
        }
        for (const auto &script : qAsConst(scripts)) {
            if (!appendJsonObjectToBufferFile(script.asJsonObject(), &scriptBufferFile))
                break;
        }
    }
    finishBufferFile(QStringLiteral("script"), to, isInitialUpload, &scriptBufferFile, &scriptZipFile, token);
}
