#pragma once

#include "standin_CustomerService.h"
#include "standin_PharmacistService.h"
#include "standin_PrescriberService.h"
#include "standin_ProductService.h"
#include "standin_ScriptService.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>

// The one in-memory pharmacy every service of the Minfos stand-in answers
// from, in the stand-in's own generated types:
// - GetCustomers, GetPharmacists, GetPrescribers: every record whose Code
//   is asked for, in the pharmacy's order;
// - SearchForScriptsByDispenseDate: the identifiers (Code, Tag) of the
//   scripts dispensed from FromDateTime to ToDateTime, both included;
//   GetScripts: the scripts whose Code or ScriptNumber is asked for;
// - GetProducts / GetProductsByMnpns: the products of those codes or MNPNs,
//   only stocked ones when IncludeOnlyStockedItems is true;
// - LegacyFindRecords: the rows of a table whose key lies between the begin
//   and end keys, both included, in key order, at most MaximumCount.
// A list answer with nothing in it is an empty result, never a missing one.
struct MinfosPharmacy
{
    // A legacy-table row: its fields (name, value as text) in order. Dates
    // are held as the server renders them, "d/MM/yyyy".
    using LegacyRow = QList<QPair<QString, QString>>;

    // How the columns of a key compare: numbers as numbers, dates as dates
    // (asked "yyyy-MM-dd", held "d/MM/yyyy"), text as text.
    enum class KeyType { Text, Number, Date };
    struct KeyColumn
    {
        QString name;
        KeyType type = KeyType::Text;
    };

    QList<MinfosServer::Customer::Q1__Customer> customers;
    QList<MinfosServer::Script::Q1__Script> scripts;
    QList<MinfosServer::Prescriber::Q1__Prescriber> prescribers;
    QList<MinfosServer::Pharmacist::Q1__Pharmacist> pharmacists;
    QList<MinfosServer::Product::Q1__Product> products;
    QHash<QString, QList<LegacyRow>> tables;
    // Keys by table and key number. The pharmacy starts with those of
    // BUSINESS, PRODUCT7, SUPPLIER, PORDER and PORDERD.
    QHash<QString, QHash<int, QList<KeyColumn>>> keys;

    MinfosPharmacy();

    // Compares two key values of one column: < 0, 0, > 0. A value that is no
    // number or date sorts before every one that is.
    static int compareKeyValues(const QString &a, const QString &b, KeyType type);
    // "d/MM/yyyy", as the server renders a date column.
    static QString renderDate(const QDate &date);
};
