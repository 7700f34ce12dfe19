#pragma once

#include <QString>

// What other partners use of Fred Dispense: whether it is active, and its
// four drug-code lookups. Implemented by the Fred Dispense integration; the
// lookups may be called from any thread and never block for more than the
// integration's connection lock (1000 ms) plus one read of a table.
//
// Each lookup answers its default when the code is not known ("" or, for
// the pack size, 1). With ok given, ok is false when the table could not be
// read at all (the answer then says nothing about the code) and true
// otherwise, found or not (a source table without rows is read, and knows
// no code).
class FredLookups
{
public:
    virtual ~FredLookups() = default;

    virtual bool isActive() const = 0;
    virtual QString getFredDrugCodeForBarcode(const QString &barcode, bool *ok = nullptr) = 0;
    virtual QString getTPP(const QString &fredDrugCode, bool *ok = nullptr) = 0;
    virtual QString getDrugSchedule(const QString &fredDrugCode, bool *ok = nullptr) = 0;
    virtual int getPackSize(const QString &fredDrugCode, bool *ok = nullptr) = 0;
};
