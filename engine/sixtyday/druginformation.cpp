/*
 * Loads a 60-day medicine list from a JSON file into a map keyed by PBS code.
 * readDrugInformationMap reads the whole file and parses it as one document. It turns each array
 * element into a DrugInformation through fromRow, whose helpers read each key by its JSON type.
 */
#include "sixtyday/druginformation.h"

#include "core/numbertext.h"

#include <QDebug>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QVariant>

namespace {

const char origin[] = "IntegrationHandler::getDrugInformationMap";

QString text(const QJsonObject &row, const char *key)
{
    const QJsonValue value = row.value(QLatin1String(key));
    return value.isString() ? value.toString() : QString();
}

// TPP and MP may come as numbers: their decimal text.
QString anyText(const QJsonObject &row, const char *key)
{
    // A number becomes text through NumberText::of, and a bool goes through QVariant as "true" or
    // "false". Null, arrays, objects and a missing key give empty text.
    const QJsonValue value = row.value(QLatin1String(key));
    if (value.isDouble())
        return NumberText::of(value.toDouble());
    return value.isString() || value.isBool() ? value.toVariant().toString() : QString();
}

double number(const QJsonObject &row, const char *key)
{
    const QJsonValue value = row.value(QLatin1String(key));
    return value.isDouble() ? value.toDouble() : 0.0;
}

DrugInformation fromRow(const QJsonObject &row)
{
    DrugInformation d;
    d.PBS_CODE = text(row, "PBS_CODE");
    d.BRAND_NAME = text(row, "BRAND_NAME");
    d.TPP = anyText(row, "TPP");
    d.TPP_PT = text(row, "TPP_PT");
    d.MP = anyText(row, "MP");
    d.MP_PT = text(row, "MP_PT");
    d.COST = number(row, "COST");
    d.DISPENSING_FEE = number(row, "DISPENSING_FEE");
    d.ATC = text(row, "ATC");
    d.ATC_DESC = text(row, "ATC_DESC");
    d.ATC_LVL1 = text(row, "ATC_LVL1");
    d.ATC_LVL1_DESC = text(row, "ATC_LVL1_DESC");
    d.ATC_LVL2 = text(row, "ATC_LVL2");
    d.ATC_LVL2_DESC = text(row, "ATC_LVL2_DESC");
    d.ATC_LVL3 = text(row, "ATC_LVL3");
    d.ATC_LVL3_DESC = text(row, "ATC_LVL3_DESC");
    d.REVENUE = number(row, "REVENUE");
    const QJsonValue shortSupply = row.value(QLatin1String("SHORT_SUPPLY"));
    // Only a JSON true counts; the string "true" or the number 1 reads as false.
    d.SHORT_SUPPLY = shortSupply.isBool() && shortSupply.toBool();
    return d;
}

} // namespace

DrugInformationMap readDrugInformationMap(const QString &path)
{
    DrugInformationMap map;
    QFile file(path);
    if (!file.exists()) {
        qDebug() << origin << "Error: " << file.errorString();
        return map;
    }
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qDebug() << origin << "File Open Error: " << file.errorString();
        return map;
    }
    // A parse error gives a null document and an empty map. A document whose top level is an
    // object is not null, so array() gives an empty array and an empty map with no log line.
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    file.close();
    if (document.isNull()) {
        qDebug() << origin << "Json Document Parse Failed.";
        return map;
    }
    const QJsonArray rows = document.array();
    for (const QJsonValue &value : rows) {
        // An element that is not an object reads as an empty object, so its code is empty and it
        // is skipped.
        const DrugInformation drug = fromRow(value.toObject());
        // The first row for a code wins; the log line says "Duplicate" for an empty code too.
        if (drug.PBS_CODE.isEmpty() || map.contains(drug.PBS_CODE)) {
            qDebug() << "Duplicate PBS Code: " << drug.PBS_CODE << drug.BRAND_NAME;
            continue;
        }
        map.insert(drug.PBS_CODE, drug);
    }
    return map;
}
