#include "posworksstandalone.h"

#include "posworksinvoicefile.h"
#include "regularfile.h"

#include "core/fredlookups.h"
#include "log/log.h"
#include "network/networkmanager.h"
#include "settings/appsettings.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

namespace {

const char *const pathKey = "Integration/PosWorksStandalonePath";
const char *const invoicesKey = "Integration/PosWorksStandaloneInvoicesEnabled";
const char *const enabledKey = "Integration/PosWorksStandaloneEnabled";
const char *const routine = "PosWorksStandalone::readInvoiceFolder";

void debugLine(const QString &text)
{
    qDebug().noquote() << QLatin1String(routine) << text;
}

} // namespace

PosWorksStandalone::PosWorksStandalone(FredLookups *fred, QObject *parent)
    : IntegrationApi(parent)
    , fred(fred)
{
    settings = AppSettings::open(this);
}

void PosWorksStandalone::setDirectoryPath(QString value)
{
    if (value == m_directoryPath)
        return;
    settings->setValue(QLatin1String(pathKey), value);
    m_directoryPath = value;
    emit directoryPathChanged();
}

void PosWorksStandalone::loadSettings()
{
    setDirectoryPath(settings->value(QLatin1String(pathKey), QLatin1String(defaultDirectory)).toString());
    setInvoicesEnabled(settings->value(QLatin1String(invoicesKey), true).toBool());
    setEnabled(settings->value(QLatin1String(enabledKey), false).toBool());
    setActive(isEnabled() && testConnection());
}

void PosWorksStandalone::setEnabled(bool value)
{
    if (value == isEnabled())
        return;
    settings->setValue(QLatin1String(enabledKey), value);
    IntegrationApi::setEnabled(value);
    // Enabling activates at once; the next test decides. Switching off has
    // cleared the flag already.
    if (value)
        setActive(true);
}

void PosWorksStandalone::setInvoicesEnabled(bool value)
{
    if (value == isInvoicesEnabled())
        return;
    settings->setValue(QLatin1String(invoicesKey), value);
    IntegrationApi::setInvoicesEnabled(value);
}

void PosWorksStandalone::activeChanging(bool wasActive, bool value)
{
    if (value && !wasActive)
        log(QStringLiteral("PosWorks Standalone integration activated."));
    else if (!value && wasActive)
        log(QStringLiteral("PosWorks Standalone integration deactivated."));
}

bool PosWorksStandalone::testConnection()
{
    // An empty path would name the working directory.
    return !m_directoryPath.isEmpty() && QFileInfo(m_directoryPath).isDir() && fred && fred->isActive();
}

bool PosWorksStandalone::refreshActive()
{
    setActive(testConnection());
    return isActive();
}

QString PosWorksStandalone::dispensingName()
{
    return QStringLiteral("posworksstandalone");
}

void PosWorksStandalone::onNetworkMessage(int type, QString)
{
    // The local database plays no part in this answer.
    if (type != 39)
        return;
    if (NetworkManager *manager = NetworkManager::instance())
        manager->sendMessage(40, isActive() ? QStringLiteral("true") : QStringLiteral("false"));
}

void PosWorksStandalone::getInvoices(QDateTime from, QDateTime to, bool ignoreRemoved)
{
    ReadRun::invoices(this, from, to, ignoreRemoved, [folder = m_directoryPath, from, to, f = fred] {
        return readInvoiceFolder(folder, from, to, f);
    });
}

ReadResult<IntegrationInvoiceItem> PosWorksStandalone::readInvoiceFolder(const QString &folder, const QDateTime &from,
                                                                         const QDateTime &to, FredLookups *fred)
{
    using Result = ReadResult<IntegrationInvoiceItem>;
    if (!from.isValid() || !to.isValid())
        return Result::failure(QStringLiteral("Invalid window"));
    if (!fred)
        return Result::failure(QStringLiteral("No Fred Dispense"));
    // A share that is down must not read as a folder without invoices.
    const QFileInfo info(folder);
    if (folder.isEmpty() || !info.isDir() || !info.isReadable() || !info.isExecutable())
        return Result::failure(QStringLiteral("Invoice folder not readable: ") + folder);

    const QString canonicalFolder = info.canonicalFilePath();
    // System entries (pipes, devices, links to nothing) are listed too, only
    // to be named when they are passed over.
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot,
                                                             QDir::Name | QDir::IgnoreCase);
    Result read;
    for (const QFileInfo &entry : entries) {
        if (!entry.fileName().endsWith(QLatin1String(".xml")))
            continue;
        // A link is read as what it names, and only when that lies in the
        // invoice folder: whoever can write the folder must not make the
        // agent read other files of its user. Only links are resolved: the
        // listing already names every other entry within the folder, and
        // resolving costs more than the rest of the date test.
        const bool link = entry.isSymLink();
        const QString target = link ? entry.canonicalFilePath() : entry.filePath();
        if (target.isEmpty()) {
            debugLine(QStringLiteral("Skipped link to nothing: ") + entry.filePath());
            continue;
        }
        const QFileInfo resolved = link ? QFileInfo(target) : entry;
        // The listing's date decides: old files are never opened.
        const QDate modified = resolved.lastModified().date();
        if (modified < from.date() || modified > to.date())
            continue;
        // A folder, a pipe or a device named like an invoice is passed over
        // unopened (a pipe would hold the poll, a device fill memory).
        if (!resolved.isFile()) {
            debugLine(QStringLiteral("Error opening file: ") + entry.filePath() + QStringLiteral(" (not a regular file)"));
            continue;
        }
        if (link && !target.startsWith(canonicalFolder + QLatin1Char('/'))) {
            debugLine(QStringLiteral("Skipped link out of the invoice folder: ") + entry.filePath());
            continue;
        }
        if (resolved.size() > maxFileBytes) {
            debugLine(QStringLiteral("Skipped file over the size limit: ") + entry.filePath());
            continue;
        }
        // What is opened is checked again: the entry may have changed since.
        const RegularFile::Read file = RegularFile::read(target, maxFileBytes);
        if (!file.ok) {
            debugLine(QStringLiteral("Error opening file: ") + entry.filePath() + QStringLiteral(" (") + file.skipped
                      + QLatin1Char(')'));
            continue;
        }
        PosWorksInvoiceFile::Invoice invoice;
        QString error;
        // Bytes, not text: the document declares its own encoding.
        if (!PosWorksInvoiceFile::parse(file.bytes, &invoice, &error)) {
            // Perhaps caught mid-write: read again while in the window.
            debugLine(QStringLiteral("ERROR: ") + error + QStringLiteral(" in ") + entry.filePath());
            continue;
        }
        if (invoice.orderNumber.isEmpty()) {
            debugLine(QStringLiteral("ERROR: no OrderNumber in ") + entry.filePath());
            continue;
        }
        QList<IntegrationInvoiceLine> lines;
        lines.reserve(invoice.lines.size());
        for (const PosWorksInvoiceFile::Line &line : invoice.lines) {
            bool ok = false;
            lines.append(PosWorksInvoiceFile::productLine(line, *fred, &ok));
            if (!ok) {
                qDeleteAll(read.items);
                return Result::failure(QStringLiteral("Fred Dispense's drug tables could not be read"));
            }
        }
        read.items.append(PosWorksInvoiceFile::invoiceItem(invoice, lines));
    }
    return read;
}
