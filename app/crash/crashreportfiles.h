#pragma once

#include <QDateTime>
#include <QString>


// Naming and contents of the files of one crash report.
namespace CrashReportFiles {

// The pharmacy name as it may stand in file and blob names: letters, digits,
// "-" and "_" only (a colon becomes "-", anything else is dropped).
QString safePharmacyName(const QString &pharmacyName);

// "2024-02-01T09-03-05_MainStPharmacy_v1.13.20_": the crash time in ISO form,
// the pharmacy, the version, with no spaces and "-" for every colon.
QString reportName(const QDateTime &crashTime, const QString &pharmacyName, const QString &version);

// Keys whose values must not leave the machine: passwords, keys, tokens,
// secrets, access signatures, user names and access ids.
bool isSecretKey(const QString &key);

// Copies the settings file at sourcePath to targetPath line by line, leaving
// out every line of a secret key. It reads the file as text, not with Qt's
// settings reader, so a damaged value or a reader stopped mid-read cannot
// hold up a crash report. Returns false when either file could not be opened.
bool copySettingsWithoutSecrets(const QString &sourcePath, const QString &targetPath);

} // namespace CrashReportFiles
