/*
 * Puts the partner's patient request on the partner queue: getPatientsForTavrinPro fills a
 * PartnerCall with how to build the API client from the shared General, what to send, which client
 * signals mean success or failure, and which of this wrapper's signals receive the outcome.
 */
#include "frednxt/jobs/apipatients.h"

#include "dvdapi/medicationmanagementapi.h"
#include "frednxt/jobs/partnercall.h"
#include "frednxt/models/metatypes.h"

namespace DoraVarezoreDuvu {

ApiPatients::ApiPatients(std::shared_ptr<General> general)
    : API(std::move(general), this)
{
    registerMetaTypes();
}

ApiPatients::~ApiPatients()
{
    cut();
}

void ApiPatients::getPatientsForTavrinPro(const QString &fredAccessKey, const QDateTime &modifiedDateTime, int attempt)
{
    using Tpi = DoraVarezoreDuvuMedicationManagementApi;
    PartnerCall<Tpi, QList<DoraVarezoreDuvuTPI_Integration_Api_V1_1_Models_Patient>> call;
    call.logName = "DoraVarezoreDuvu::ApiPatients::getPatientsForTavrinPro";
    call.general = general();
    call.wrapper = link();
    call.attempt = attempt;
    call.create = [](const General &g) { return new Tpi(g.tpiBaseUrl(), g.tpiSubscriptionKey(), g.timeout()); };
    // An invalid date sends no modified parameter; a valid one goes as ISO text.
    const OptionalParam<QString> modified =
        modifiedDateTime.isValid() ? OptionalParam<QString>(modifiedDateTime.toString(Qt::ISODate))
                                   : OptionalParam<QString>();
    // Captured by value, since the send runs later from the queue, after this call has returned.
    call.send = [fredAccessKey, modified](Tpi *api) {
        api->patients(OptionalParam<QString>(fredAccessKey), {}, {}, {}, modified);
    };
    call.succeeded = &Tpi::patientsSignal;
    call.failed = &Tpi::patientsSignalEFull;
    call.relayOk = relayTo(&ApiPatients::getPatientsForTavrinProSignalOK);
    call.relayError = relayTo(&ApiPatients::getPatientsForTavrinProSignalE);
    queuePartnerCall(call);
}

} // namespace DoraVarezoreDuvu
