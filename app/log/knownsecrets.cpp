#include "log/knownsecrets.h"

#include "log/secretmask.h"

#include <QHash>
#include <QReadWriteLock>
#include <QStringList>
#include <QUrl>

#include <algorithm>

namespace KnownSecrets {

namespace {

struct Registry
{
    QReadWriteLock lock;
    QHash<QString, QString> byName;
    QStringList forms;   // what masked() looks for, the longest first
};

// Never destroyed: Qt's messages still reach the log while statics go.
Registry &registry()
{
    static Registry *instance = new Registry;
    return *instance;
}

// Under the write lock.
void rebuildForms(Registry &held)
{
    QStringList forms;
    for (const QString &value : qAsConst(held.byName)) {
        forms << value;
        const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(value));
        if (encoded != value)
            forms << encoded;
    }
    forms.removeDuplicates();
    std::sort(forms.begin(), forms.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
    held.forms = forms;
}

} // namespace

void remember(const QString &name, const QString &value)
{
    Registry &held = registry();
    const bool keeps = value.size() >= minimumLength;
    const auto unchanged = [&] { return keeps ? held.byName.value(name) == value : !held.byName.contains(name); };
    {
        // Most calls bring a value already held; readers hold up nobody.
        QReadLocker reader(&held.lock);
        if (unchanged())
            return;
    }
    QWriteLocker locker(&held.lock);
    if (keeps)
        held.byName.insert(name, value);
    else
        held.byName.remove(name);
    rebuildForms(held);
}

QString masked(const QString &text)
{
    Registry &held = registry();
    // The lock is only ever held to swap a short list, so this wait ends;
    // the bound keeps a crash report's own lines from waiting on a thread
    // that stopped while it held the lock.
    if (!held.lock.tryLockForRead(1000))
        return QStringLiteral("(a line left out: the secrets it might hold could not be checked)");
    QString result = text;
    for (const QString &form : qAsConst(held.forms))
        result.replace(form, QLatin1String(SecretMask::mask));
    held.lock.unlock();
    return result;
}

} // namespace KnownSecrets
