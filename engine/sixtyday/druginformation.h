#pragma once

#include <QHash>
#include <QString>

// One row of a 60-day medicine list: a JSON array of objects with 22 keys,
// of which these are read. Keys keep the lists' own spelling.
struct DrugInformation
{
    QString PBS_CODE;
    QString BRAND_NAME;
    QString TPP;
    QString TPP_PT;
    QString MP;
    QString MP_PT;
    double COST = 0.0;
    double DISPENSING_FEE = 0.0;
    QString ATC;
    QString ATC_DESC;
    QString ATC_LVL1;
    QString ATC_LVL1_DESC;
    QString ATC_LVL2;
    QString ATC_LVL2_DESC;
    QString ATC_LVL3;
    QString ATC_LVL3_DESC;
    double REVENUE = 0.0;
    bool SHORT_SUPPLY = false;
};

// PBS item code (exact text) -> its first row on the list.
using DrugInformationMap = QHash<QString, DrugInformation>;

// Reads a list file (a resource path in the product). A file that is
// missing, cannot be opened or does not parse gives an empty map and one
// debug line; a row with an empty or repeated code is skipped with a
// "Duplicate PBS Code: " line; a value of the wrong type reads as empty,
// 0.0 or false. Reentrant.
DrugInformationMap readDrugInformationMap(const QString &path);
