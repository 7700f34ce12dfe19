#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

// The partner's replies for the benchmarks, built from the test fixtures.
namespace DvdReplies {

inline QJsonObject fixture(const char *name)
{
    QFile file(QStringLiteral(TAVRIN_SOURCE_DIR "/tests/integrations/frednxt/data/") + QLatin1String(name));
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
}

// A history reply: the fixture NXT script of every key, count times, with
// its identifiers, patient, quantity and dispense time (five minutes
// apart) varied.
inline QByteArray nxtHistory(int count)
{
    const QJsonObject script = fixture("nxtscript.json");
    const QDateTime first(QDate(2023, 3, 1), QTime(9, 0), Qt::OffsetFromUTC, 36000);
    // Written element by element, so that building the body costs little
    // more than the body itself.
    QByteArray body = "[";
    for (int i = 0; i < count; ++i) {
        QJsonObject element = script;
        element.insert(QStringLiteral("Id"), 7000000000.0 + i);
        element.insert(QStringLiteral("ScriptId"), 5000000000.0 + i);
        element.insert(QStringLiteral("ScriptNumber"), 9000000 + i);
        element.insert(QStringLiteral("PatientName"), QStringLiteral("Patient %1 Nguyen").arg(i % 5000));
        element.insert(QStringLiteral("Quantity"), 10 + i % 90);
        element.insert(QStringLiteral("DispenseDate"), first.addSecs(qint64(i) * 315).toString(Qt::ISODate));
        if (i > 0)
            body += ',';
        body += QJsonDocument(element).toJson(QJsonDocument::Compact);
    }
    body += ']';
    return body;
}

} // namespace DvdReplies
