#include "crash/crashreportfiles.h"

#include <QFile>
#include <QRegularExpression>
#include <QSettings>

namespace CrashReportFiles {

QString safePharmacyName(const QString &pharmacyName)
{
    QString safe;
    for (const QChar c : pharmacyName) {
        if (c == QLatin1Char(':'))
            safe += QLatin1Char('-');
        else if ((c.isLetterOrNumber() && c.unicode() < 128) || c == QLatin1Char('-') || c == QLatin1Char('_'))
            safe += c;
    }
    return safe;
}

QString reportName(const QDateTime &crashTime, const QString &pharmacyName, const QString &version)
{
    QString name = crashTime.toString(Qt::ISODate) + QLatin1Char('_') + safePharmacyName(pharmacyName)
        + QStringLiteral("_v") + version + QLatin1Char('_');
    name.remove(QLatin1Char(' '));
    name.replace(QLatin1Char(':'), QLatin1Char('-'));
    return name;
}

bool isSecretKey(const QString &key)
{
    // Matched on the key's last segment: "dbpwd", "Integration/CorumLotsPassword",
    // "TavrinEXCloud/psswd", "Integration/zApiAccessKey", "...BearerToken".
    static const QRegularExpression secret(
        QStringLiteral("pass|pa?s+wd|pwd|key|token|secret|signature|credential"),
        QRegularExpression::CaseInsensitiveOption);
    return secret.match(key.section(QLatin1Char('/'), -1)).hasMatch();
}

bool writeSettingsWithoutSecrets(const QSettings &source, const QString &targetPath)
{
    QFile::remove(targetPath);
    QSettings target(targetPath, QSettings::IniFormat);
    const QStringList keys = source.allKeys();
    for (const QString &key : keys) {
        if (!isSecretKey(key))
            target.setValue(key, source.value(key));
    }
    target.sync();
    return target.status() == QSettings::NoError && QFile::exists(targetPath);
}

} // namespace CrashReportFiles
