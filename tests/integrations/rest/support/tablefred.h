#pragma once

#include "core/fredlookups.h"

#include <QHash>
#include <QString>
#include <QStringList>

// Fred Dispense as a table of answers: a barcode maps to a code, a code to
// its pack size, TPP and schedule. asked records the lookups in order;
// unreadable makes every table fail (ok false), as a busy Fred would.
class TableFred : public FredLookups
{
public:
    bool active = true;
    bool unreadable = false;
    QHash<QString, QString> codes;
    QHash<QString, int> packs;
    QHash<QString, QString> tpps;
    QHash<QString, QString> schedules;
    QStringList asked;

    bool isActive() const override { return active; }
    QString getFredDrugCodeForBarcode(const QString &barcode, bool *ok) override
    {
        return answer("code", codes.value(barcode), ok);
    }
    QString getTPP(const QString &code, bool *ok) override { return answer("tpp", tpps.value(code), ok); }
    QString getDrugSchedule(const QString &code, bool *ok) override
    {
        return answer("schedule", schedules.value(code), ok);
    }
    int getPackSize(const QString &code, bool *ok) override { return answer("pack", packs.value(code, 1), ok); }

private:
    template <typename T>
    T answer(const char *what, const T &value, bool *ok)
    {
        asked << QLatin1String(what);
        if (ok)
            *ok = !unreadable;
        return value;
    }
};
