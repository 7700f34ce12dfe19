#pragma once

#include <QDateTime>
#include <QString>

class QSettings;

// Naming and contents of the files of one crash report.
namespace CrashReportFiles {

// The pharmacy name as it may stand in file and blob names: letters, digits,
// "-" and "_" only (a colon becomes "-", anything else is dropped).
QString safePharmacyName(const QString &pharmacyName);

// "2024-02-01T09-03-05_MainStPharmacy_v1.13.20_": the crash time in ISO form,
// the pharmacy, the version, with no spaces and "-" for every colon.
QString reportName(const QDateTime &crashTime, const QString &pharmacyName, const QString &version);

// Keys whose values must not leave the machine: passwords, keys, tokens,
// secrets and access signatures.
bool isSecretKey(const QString &key);

// Writes the settings of source into a new INI file at targetPath, leaving
// out every secret key. Returns false when the file could not be written.
bool writeSettingsWithoutSecrets(const QSettings &source, const QString &targetPath);

} // namespace CrashReportFiles
