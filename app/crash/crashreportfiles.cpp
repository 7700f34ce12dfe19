#include "crash/crashreportfiles.h"

#include "log/secretmask.h"

#include <QFile>
#include <QRegularExpression>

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
    // Matched on the key's last segment, by the log's own list of secret
    // names: "dbpwd", "Integration/CorumLotsPassword", "TavrinEXCloud/psswd",
    // "Integration/zApiAccessKey", "...BearerToken". The other half of every
    // login is a credential too: user names ("uid", "TavrinEXCloud/user",
    // "Integration/minfosServiceUser"), access ids
    // ("Integration/CorumClearConnectAccessId") and the cipher's IV.
    static const QRegularExpression login(QStringLiteral("user|^uid$|accessid|^cipheriv$"),
                                          QRegularExpression::CaseInsensitiveOption);
    const QString name = key.section(QLatin1Char('/'), -1);
    return SecretMask::isSecretName(name) || login.match(name).hasMatch();
}

bool copySettingsWithoutSecrets(const QString &sourcePath, const QString &targetPath)
{
    QFile source(sourcePath);
    if (!source.open(QIODevice::ReadOnly))
        return false;
    QFile target(targetPath);
    if (!target.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    bool dropping = false;
    while (!source.atEnd()) {
        const QByteArray line = source.readLine();
        const QByteArray content = line.trimmed();
        // A value continued on the next line (a final backslash) goes with its key.
        const bool continued = content.endsWith('\\');
        if (dropping) {
            dropping = continued;
            continue;
        }
        const int equals = content.indexOf('=');
        if (!content.startsWith('[') && !content.startsWith(';') && equals > 0) {
            // Keys of subgroups are written with a backslash; some characters
            // are percent-encoded.
            QString key = QString::fromUtf8(QByteArray::fromPercentEncoding(content.left(equals).trimmed()));
            key.replace(QLatin1Char('\\'), QLatin1Char('/'));
            if (isSecretKey(key)) {
                dropping = continued;
                continue;
            }
        }
        target.write(line);
    }
    return true;
}

} // namespace CrashReportFiles
