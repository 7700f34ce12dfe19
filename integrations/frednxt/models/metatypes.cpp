#include "frednxt/models/metatypes.h"

#include "dvdmodels/nxtscripts.h"
#include "dvdmodels/patients.h"
#include "dvdmodels/tpiscripts.h"

#include <QList>
#include <QMetaType>

namespace DoraVarezoreDuvu {

void registerMetaTypes()
{
    // A function-local static runs once, also when threads race to it.
    static const bool registered = [] {
        qRegisterMetaType<DoraVarezoreDuvuNXT_Integration_Scripts_Api_V1_1_Models_Script>();
        qRegisterMetaType<QList<DoraVarezoreDuvuNXT_Integration_Scripts_Api_V1_1_Models_Script>>();
        qRegisterMetaType<QList<DoraVarezoreDuvuTPI_Integration_Api_V1_1_Models_Patient>>();
        qRegisterMetaType<QList<DoraVarezoreDuvuTPI_Integration_Api_V1_2_Models_Script>>();
        qRegisterMetaType<QList<DoraVarezoreDuvuNXT_Integration_Patients_Api_V1_1_Models_Patient>>();
        // The names the handler's queued extraction signals have long used
        // for the TPI lists: the same type ids under a second name.
        qRegisterMetaType<QList<DoraVarezoreDuvuTPI_Integration_Api_V1_1_Models_Patient>>(
            "DoraVarezoreDuvuTPI_Integration_Api_V1_1_Models_Patient");
        qRegisterMetaType<QList<DoraVarezoreDuvuTPI_Integration_Api_V1_2_Models_Script>>(
            "DoraVarezoreDuvuTPI_Integration_Api_V1_2_Models_Script");
        return true;
    }();
    Q_UNUSED(registered)
}

} // namespace DoraVarezoreDuvu
