#pragma once

#include "records/integrationitem.h"
#include "soap/minfossoap.h"

#include <QPair>
#include <QString>

namespace Minfos {

class ProductStorage;

// The prescription record of one Minfos script, from the script and the
// customer, prescriber and pharmacist it names (default values for a party
// the services did not return). The record has no parent; its TPP is empty
// and its S8 flag false until applyProduct.
IntegrationItem *scriptRecord(const Script::Q1__Script &script, const Customer::Q1__Customer &customer,
                              const Prescriber::Q1__Prescriber &prescriber,
                              const Pharmacist::Q1__Pharmacist &pharmacist);

// A full name split at every single blank, empty parts kept: the first part,
// and the others joined by one blank ("A  B" gives "A" and " B").
QPair<QString, QString> splitFullName(const QString &fullName);

// Sets the record's TPP and S8 flag from its product, found by product code
// ("ProductCode_<code>") or by MNPN, fetching a missing one; a product not
// found gives "INVALID TPP" and leaves S8 as it was.
void applyProduct(IntegrationItem *record, ProductStorage &products);

} // namespace Minfos
