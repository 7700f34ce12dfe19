#pragma once

#include "dvdmodels/nxtscripts.h"

#include <QString>

class IntegrationItem;

// How one script of the partner's NXT history becomes the record the 60-day
// calculator counts. Reads the model's values without its flags: a field the
// partner left out maps as its empty value (text, 0, an invalid date-time).
namespace NxtScriptMapping {

// A name split at every single blank, empty parts kept: the first part and
// the second ("Anna  Lee" gives "Anna" and "").
struct TwoNames
{
    QString first;
    QString last;
};
TwoNames splitName(const QString &name);

// A new record (no parent; the caller owns it).
IntegrationItem *itemOf(const DoraVarezoreDuvu::DoraVarezoreDuvuNXT_Integration_Scripts_Api_V1_1_Models_Script &script);

} // namespace NxtScriptMapping
