// 100,000 objects read field by field through the cloud's fromJsonValue
// overloads into a hand-written model, beside a plain QJsonValue pass over
// the same fields of the same parsed document, in one run.
#include <QDate>
#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

#include "openapi/jsonvalue.h"

namespace {

// Shaped like a generated model: value, is-set and is-valid per field.
class PatientModel : public TavrinEXCloud::TVXC_Object
{
public:
    void fromJsonObject(QJsonObject json) override
    {
        read(id, json, "id");
        read(name, json, "name");
        read(visits, json, "visits");
        read(balance, json, "balance");
        read(weight, json, "weight");
        read(active, json, "active");
        read(updated, json, "updated");
        read(born, json, "born");
    }

    // A field's value is value-initialised, so a field that is never read holds zero, false, an
    // empty string or a null date.
    template <class T>
    struct Field
    {
        T value{};
        bool isSet = false;
        bool isValid = false;
    };

    Field<QString> id, name;
    Field<qint32> visits;
    Field<double> balance;
    Field<float> weight;
    Field<bool> active;
    Field<QDateTime> updated;
    Field<QDate> born;

private:
    // Because json is taken by non-const reference, operator[] inserts a null value for a key the
    // object lacks, so a missing key reaches fromJsonValue as null. isValid is whatever that
    // conversion reports, and isSet also needs a non-null value, so an explicit null or a missing
    // key never counts as set.
    template <class T>
    static void read(Field<T> &field, QJsonObject &json, const char *key)
    {
        const QJsonValue value = json[QLatin1String(key)];
        field.isValid = TavrinEXCloud::fromJsonValue(field.value, value);
        field.isSet = !value.isNull() && field.isValid;
    }
};

// The reference record holds the same eight fields as PatientModel but no flags, so the plain pass
// pays only for lookup and conversion.
struct Plain
{
    QString id, name;
    int visits = 0;
    double balance = 0;
    float weight = 0;
    bool active = false;
    QDateTime updated;
    QDate born;
};

// Every value is derived from the index, so each run reads the same text. For i = 5: id "100005",
// visits 5, balance 0.05, weight 52.5, active true, updated "2024-06-06T10:15:30.250Z", born
// "1935-06-06". Days run only from 1 to 28, so every date is valid in every month.
QByteArray document(int count)
{
    QJsonArray array;
    for (int i = 0; i < count; ++i) {
        array.append(QJsonObject{{"id", QString::number(100000 + i)},
                                 {"name", QStringLiteral("Patient %1").arg(i)},
                                 {"visits", i % 40},
                                 {"balance", (i % 10000) / 100.0},
                                 {"weight", 50 + (i % 60) / 2.0},
                                 {"active", i % 3 != 0},
                                 {"updated", QStringLiteral("2024-%1-%2T10:15:30.250Z")
                                                 .arg(1 + i % 12, 2, 10, QLatin1Char('0'))
                                                 .arg(1 + i % 28, 2, 10, QLatin1Char('0'))},
                                 {"born", QStringLiteral("19%1-%2-%3")
                                              .arg(30 + i % 70)
                                              .arg(1 + i % 12, 2, 10, QLatin1Char('0'))
                                              .arg(1 + i % 28, 2, 10, QLatin1Char('0'))}});
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

// Returns the fastest of the rounds. Round 0 always seeds best, so the starting 0 is never
// reported unless rounds is zero.
template <class Work>
double bestOf(int rounds, Work work)
{
    double best = 0;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        work();
        const double seconds = timer.nsecsElapsed() / 1e9;
        if (round == 0 || seconds < best)
            best = seconds;
    }
    return best;
}

} // namespace

int main(int argc, char **argv)
{
    // atoi turns a non-numeric argument into 0. That gives an empty array, both checksums 0 and a
    // "yes".
    const int count = argc > 1 ? atoi(argv[1]) : 100000;
    const QByteArray text = document(count);
    // The array is parsed once, outside every timing, so both passes time only the field reading.
    // The parse is timed on its own further down.
    const QJsonArray array = QJsonDocument::fromJson(text).array();

    // Each checksum adds visits, the update's milliseconds (always 250), the birth day, the name
    // length and the active flag. Equal sums show that both paths read the same values.
    qint64 checkModel = 0, checkPlain = 0;
    const double overloads = bestOf(5, [&] {
        // Reset inside the lambda because bestOf runs it five times and only the last sum must
        // remain.
        checkModel = 0;
        for (const QJsonValue &value : array) {
            PatientModel model;
            TavrinEXCloud::fromJsonValue(model, value);
            checkModel += model.visits.value + model.updated.value.time().msec() + model.born.value.day()
                          + model.name.value.size() + (model.active.value ? 1 : 0);
        }
    });
    const double plain = bestOf(5, [&] {
        checkPlain = 0;
        for (const QJsonValue &value : array) {
            const QJsonObject object = value.toObject();
            Plain p;
            p.id = object.value(QLatin1String("id")).toString();
            p.name = object.value(QLatin1String("name")).toString();
            p.visits = object.value(QLatin1String("visits")).toInt();
            p.balance = object.value(QLatin1String("balance")).toDouble();
            p.weight = float(object.value(QLatin1String("weight")).toDouble());
            p.active = object.value(QLatin1String("active")).toBool();
            // ISODateWithMs keeps the ".250" part, which the checksum includes.
            p.updated = QDateTime::fromString(object.value(QLatin1String("updated")).toString(), Qt::ISODateWithMs);
            p.born = QDate::fromString(object.value(QLatin1String("born")).toString(), Qt::ISODate);
            checkPlain += p.visits + p.updated.time().msec() + p.born.day() + p.name.size() + (p.active ? 1 : 0);
        }
    });
    // The parsed document is discarded; only the time of the shared parse is kept.
    const double parse = bestOf(5, [&] { QJsonDocument::fromJson(text); });

    std::printf("Reading %d objects of 8 fields (%lld bytes of JSON; best of 5)\n", count, qint64(text.size()));
    std::printf("  %-44s %9.3f s\n", "QJsonDocument parse (common to both)", parse);
    std::printf("  %-44s %9.3f s\n", "plain QJsonValue pass", plain);
    std::printf("  %-44s %9.3f s\n", "fromJsonValue overloads into a model", overloads);
    std::printf("  %-44s %9.2fx\n", "time, overloads / plain pass", overloads / plain);
    // Adding the shared parse narrows the ratio. For example, overloads 0.3 s, plain 0.2 s and
    // parse 0.4 s give 1.50x without the parse and 0.7 / 0.6 = 1.17x with it.
    std::printf("  %-44s %9.2fx\n", "time with parse, overloads / plain", (overloads + parse) / (plain + parse));
    std::printf("  same values read: %s\n", checkModel == checkPlain ? "yes" : "NO");
    // The exit status is 1 when the two passes read different values, whatever the timings.
    return checkModel == checkPlain ? 0 : 1;
}
