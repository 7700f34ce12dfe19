// ZApi's analytics extractions: patients, scripts and the office records,
// copied page by page into the buffer files as the service sends them.
#include "zapi.h"

#include "zreply.h"

#include "log/log.h"

#include <QDebug>
#include <QNetworkReply>

// How one kind of record speaks in the log: its prefix, which lines it
// writes around a page and at which level.
struct ZApi::PageLines
{
    QString prefix;
    // None writes nothing, so the "Response Code" line appears only for kinds that set a level.
    Level responseCode = Level::None;
    QString errorText;                 // followed by the error's name
    Level errorLevel = Level::Debug;
    QString emptyText;                 // no line when empty
    Level emptyLevel = Level::Debug;
    QString foundText;                 // before a page is appended (info)
    QString appendedText;              // after it
    Level appendedLevel = Level::Info;
};

// The closing step of one kind: what its completion signal carries.
struct ZApi::Announcement
{
    QString fileType;
    // The time the completion signal carries: the extraction's to, or, for nursing homes that were
    // read, the time of the read.
    QDateTime dateTime;
    bool isInitialUpload = false;
    // The buffer that takePage appends pages to. Both files are passed unchanged to
    // finishBufferFile or abandonBufferFile.
    QFile *file = nullptr;
    QFile *zipFile = nullptr;
    QString token;
};

// One dated kind of office record.
struct ZApi::OfficeKind
{
    const char *operation;
    const char *path;
    // Query keys for the first and last date of a window. Their values are ISO dates, with no
    // time.
    const char *fromKey;
    const char *toKey;
    const char *fileType;
    // Pointers to members, so one static table can name the buffer files of whichever ZApi
    // instance runs the kind.
    QFile ZApi::*file;
    QFile ZApi::*zipFile;
    // Only receipt items set this; the other office kinds write no START line.
    bool logsStart;
    Level responseCode;
    const char *errorText;
    // When true, the log prefix comes before errorText in the error line; order stocks alone has
    // no prefix.
    bool errorAfterPrefix;
    Level errorLevel;
    const char *emptyText;   // after the prefix; null: an empty page is skipped quietly
};

const ZApi::OfficeKind &ZApi::officeKind(OfficeKindId id)
{
    // Rows must stay in OfficeKindId order, because officeKind indexes this array by the enum's
    // value. Nursing homes have no row: they take no dates and are handled on their own.
    static const OfficeKind kinds[] = {
        {"ZApi::extractOrdersDataCo", "/Api/Order/Query", "TransmittedDateFrom", "TransmittedDateTo", "orders",
         &ZApi::ordersBufferFile, &ZApi::ordersZipFile, false, Level::Debug, " : Order API Error:", true,
         Level::Debug, " : Order API returned empty"},
        {"ZApi::extractOrderStocksDataCo", "/Api/Order/Stocks", "TransmittedDateFrom", "TransmittedDateTo",
         "orderstocks", &ZApi::orderStocksBufferFile, &ZApi::orderStocksZipFile, false, Level::None,
         "Order Stock Error:", false, Level::Info, nullptr},
        {"ZApi::extractReceiptItemsDataCo", "/Api/Receipt/ReceiptItems", "ReceiptDateFrom", "ReceiptDateTo",
         "receiptitems", &ZApi::receiptItemsBufferFile, &ZApi::receiptItemsZipFile, true, Level::Info,
         " : Receipt Items API Error:", true, Level::Warning, " : Receipt Items API returned empty"},
        {"ZApi::extractReceiptsDataCo", "/Api/Receipt/Query", "ReceiptDateFrom", "ReceiptDateTo", "receipts",
         &ZApi::receiptsBufferFile, &ZApi::receiptsZipFile, false, Level::Debug, " : Receipts API Error:", true,
         Level::Info, nullptr},
        {"ZApi::extractClaimScriptsDataCo", "/Api/Claim/GetScripts", "DispensedDateFrom", "DispensedDateTo",
         "claimscripts", &ZApi::claimScriptsBufferFile, &ZApi::claimScriptsZipFile, false, Level::Debug,
         " : Claim Scripts API Error:", true, Level::Debug, " : Claim Scripts API returned empty"},
    };
    return kinds[int(id)];
}

// Level::None writes nothing. This lets a kind switch a log line off through its level alone.
void ZApi::say(Level level, const QString &text)
{
    switch (level) {
    case Level::None:
        break;
    case Level::Debug:
        qDebug().noquote() << text;
        break;
    case Level::Info:
        qInfo().noquote() << text;
        break;
    case Level::Warning:
        qWarning().noquote() << text;
        break;
    }
}

// For example, from day 1 at 00:00 to day 17 at 12:00 gives the windows (1, 8), (8, 15) and (15,
// 17 12:00). A from or to that is not valid gives no windows.
QList<QPair<QDateTime, QDateTime>> ZApi::windows(const QDateTime &from, const QDateTime &to)
{
    QList<QPair<QDateTime, QDateTime>> windows;
    if (!from.isValid() || !to.isValid())
        return windows;
    // The condition start < to means that a to at or before from yields no windows at all.
    for (QDateTime start = from; start < to; start = start.addDays(7))
        windows.append({start, qMin(start.addDays(7), to)});
    return windows;
}

void ZApi::announce(const Announcement &announcement)
{
    finishBufferFile(announcement.fileType, announcement.dateTime, announcement.isInitialUpload,
                     announcement.file, announcement.zipFile, announcement.token);
}

void ZApi::abandon(const Announcement &announcement, const QString &reason)
{
    abandonBufferFile(announcement.fileType, announcement.dateTime, announcement.isInitialUpload,
                      announcement.file, announcement.zipFile, announcement.token, reason);
}

ZApi::Page ZApi::takePage(QNetworkReply *networkReply, const PageLines &lines,
                          const Announcement &announcement)
{
    // This blocks the calling thread until the reply has finished, failed or timed out.
    const RestReply reply = RestReplyReader::wait(networkReply);
    say(lines.responseCode, QStringLiteral("Response Code: ") + QString::number(reply.status));
    if (!reply.ok()) {
        // The integration is deactivated first, so the failure is reported while it is already
        // inactive.
        deactivate();
        say(lines.errorLevel, lines.errorText + QLatin1Char(' ') + reply.errorName());
        log(lines.prefix + QStringLiteral("    FAILED: ") + reply.reason());
        abandon(announcement, reply.reason());
        return Page::Failed;
    }
    // An empty page is not a failure. Nothing is appended, and extractWindows goes on to the next
    // window.
    if (isEmptyJsonArrayText(reply.body)) {
        if (!lines.emptyText.isEmpty())
            say(lines.emptyLevel, lines.emptyText);
        return Page::Empty;
    }
    if (!lines.foundText.isEmpty())
        say(Level::Info, lines.foundText);
    if (!appendJsonArrayTextToBufferFile(reply.body, announcement.file)) {
        // The file carries the fault, which the closing step reports.
        log(lines.prefix + QStringLiteral("    FAILED: the page was not appended"));
        announce(announcement);
        return Page::Failed;
    }
    if (!lines.appendedText.isEmpty())
        say(lines.appendedLevel, lines.appendedText);
    return Page::Appended;
}

bool ZApi::readyForWindows(const QString &prefix, const QDateTime &from, bool bufferReady,
                           const Announcement &announcement)
{
    // An invalid from abandons the kind with a reason. A buffer that did not open instead goes
    // through the normal closing step, which reports the file's state.
    if (!from.isValid()) {
        log(prefix + QStringLiteral("    FAILED: Invalid fromDate"));
        abandon(announcement, QStringLiteral("Invalid fromDate"));
        return false;
    }
    if (!bufferReady) {
        log(prefix + QStringLiteral("    FAILED: the buffer file did not open"));
        announce(announcement);
        return false;
    }
    return true;
}

void ZApi::extractWindows(const QString &prefix, const QDateTime &from, const QDateTime &to,
                          const PageLines &lines,
                          const std::function<QNetworkReply *(const QDateTime &, const QDateTime &)> &send,
                          const Announcement &announcement)
{
    // When there are no windows, nothing is requested and the kind closes at once with an empty
    // buffer.
    for (const auto &window : windows(from, to)) {
        // The lines are copied for each window because foundText names that window's bounds.
        PageLines page = lines;
        page.foundText = prefix + QStringLiteral(" Found  Page ") + window.first.toString(Qt::TextDate)
                         + QStringLiteral(" for until ") + window.second.toString(Qt::TextDate);
        // takePage has already closed the kind on failure, through abandon or announce. Returning
        // here avoids closing it a second time. Empty pages do not stop the loop.
        if (takePage(send(window.first, window.second), page, announcement) == Page::Failed)
            return;
    }
    announce(announcement);
}

void ZApi::extractPatientData(QDateTime from, QDateTime to, bool isInitialUpload,
                              QNetworkAccessManager *manager, const QString &token)
{
    const QString prefix = QStringLiteral("ZApi::extractPatientData");
    const ZCallManager calls(manager, networkManager, this);
    const Announcement announcement{QStringLiteral("patient"), to, isInitialUpload, &patientBufferFile,
                                    &patientZipFile, token};
    // The buffer is reset before START is logged, so its result can be checked just after.
    const bool ready = resetBufferFile(&patientBufferFile);
    log(prefix + QStringLiteral("    START"));
    if (!ready) {
        log(prefix + QStringLiteral("    FAILED: the buffer file did not open"));
        announce(announcement);
        return;
    }
    QUrlQuery query;
    // FromLastModified is sent only when to is today and the upload is not initial. Otherwise the
    // query has no items and the full list is requested.
    if (to.date() == QDate::currentDate() && !isInitialUpload)
        query.addQueryItem(QStringLiteral("FromLastModified"), queryDateTime(from));
    const QString url = urlString() + QStringLiteral("/Api/Client/DispenseInfo");
    qDebug().noquote() << prefix << url << query.toString();

    PageLines lines;
    lines.prefix = prefix;
    lines.errorText = QStringLiteral("Patient api Error:");
    lines.emptyText = QStringLiteral("Patient Api returned empty");
    // Patients are read in one request, with no windows.
    switch (takePage(sendGetRequest(url, query, calls.get()), lines, announcement)) {
    case Page::Failed:
        return;
    case Page::Empty:
        // Nothing changed: no file to upload.
        patientBufferFile.close();
        return;
    case Page::Appended:
        announce(announcement);
        log(prefix + QStringLiteral("    COMPLETE"));
        return;
    }
}

void ZApi::extractScriptData(QDateTime from, QDateTime to, bool isInitialUpload,
                             QNetworkAccessManager *manager, const QString &token)
{
    const QString prefix = logPrefix(QStringLiteral("ZApi::extractScriptData"), from, to);
    const ZCallManager calls(manager, networkManager, this);
    const Announcement announcement{QStringLiteral("script"), to, isInitialUpload, &scriptBufferFile,
                                    &scriptZipFile, token};
    if (!readyForWindows(prefix, from, resetBufferFile(&scriptBufferFile), announcement))
        return;
    // A short window ending today asks for what changed; anything else,
    // and every initial upload, for what was dispensed.
    const bool modified = to.date() == QDate::currentDate() && from.date().daysTo(to.date()) < 7;
    qInfo().noquote() << prefix + QStringLiteral("    START : Using LastModified: ")
                             + (modified ? QStringLiteral("true") : QStringLiteral("false"));
    PageLines lines;
    lines.prefix = prefix;
    lines.errorText = QStringLiteral("Script Error:");
    lines.errorLevel = Level::Info;
    lines.appendedText = prefix + QStringLiteral("    COMPLETE");
    // The lambda captures by reference; it is used only while extractWindows runs within this
    // call.
    const auto send = [&](const QDateTime &start, const QDateTime &end) {
        QUrlQuery query;
        if (modified && !isInitialUpload) {
            // Only the window's start is sent. The service returns what changed since then, with
            // no upper bound.
            query.addQueryItem(QStringLiteral("FromLastModified"), queryDateTime(start));
        } else {
            query.addQueryItem(QStringLiteral("DispensedDateFrom"), queryDateTime(start));
            query.addQueryItem(QStringLiteral("DispensedDateTo"), queryDateTime(end));
        }
        const QString url = urlString() + QStringLiteral("/Api/Script/Query");
        qInfo().noquote() << "ZApi::extractScriptData" << url << query.toString();
        return sendGetRequest(url, query, calls.get());
    };
    extractWindows(prefix, from, to, lines, send, announcement);
}

void ZApi::extractPosData(QDateTime from, QDateTime to, bool isInitialUpload,
                          QNetworkAccessManager *manager, const QString &token)
{
    // Each kind runs to the end before the next begins, because none of the coroutines awaits
    // anything. Nursing homes run between order stocks and receipt items.
    const ZCallManager calls(manager, networkManager, this);
    // A kind that fails leaves the next ones to run.
    qInfo() << "Extracting Z Office Orders";
    extractOrdersDataCo(from, to, isInitialUpload, calls.get(), token);
    qInfo() << "Extracting Z Office Order Stocks";
    extractOrderStocksDataCo(from, to, isInitialUpload, calls.get(), token);
    qInfo() << "Extracting Z Office Nursing Homes";
    extractNursingHomeDataCo(isInitialUpload, calls.get(), token);
    qInfo() << "Extracting Z Office Reciept Items";
    extractReceiptItemsDataCo(from, to, isInitialUpload, calls.get(), token);
    qInfo() << "Extracting Z Office Reciepts";
    extractReceiptsDataCo(from, to, isInitialUpload, calls.get(), token);
    qInfo() << "Extracting Z Office Claim Scripts";
    extractClaimScriptsDataCo(from, to, isInitialUpload, calls.get(), token);
}

void ZApi::extractOfficeKind(OfficeKindId id, const QDateTime &from, const QDateTime &to,
                             bool isInitialUpload, QNetworkAccessManager *manager, const QString &token)
{
    const OfficeKind &kind = officeKind(id);
    const QString prefix = logPrefix(QLatin1String(kind.operation), from, to);
    const ZCallManager calls(manager, networkManager, this);
    // The member pointers from the table are applied to this object to reach its buffer and zip
    // files.
    const Announcement announcement{QLatin1String(kind.fileType), to, isInitialUpload, &(this->*kind.file),
                                    &(this->*kind.zipFile), token};
    const bool ready = resetBufferFile(announcement.file);
    if (kind.logsStart)
        log(prefix + QStringLiteral("    START"));
    // A failed reset is logged after START (for kinds that log it) and ends the kind through
    // readyForWindows.
    if (!readyForWindows(prefix, from, ready, announcement))
        return;
    PageLines lines;
    lines.prefix = prefix;
    lines.responseCode = kind.responseCode;
    // For example, receipts give "ZApi::extractReceiptsDataCo(…) : Receipts API Error:". Order
    // stocks give "Order Stock Error:" alone.
    lines.errorText = (kind.errorAfterPrefix ? prefix : QString()) + QLatin1String(kind.errorText);
    lines.errorLevel = kind.errorLevel;
    // A null emptyText leaves the text empty, and takePage then writes nothing for an empty page.
    lines.emptyText = kind.emptyText ? prefix + QLatin1String(kind.emptyText) : QString();
    lines.appendedText = prefix + QStringLiteral("    COMPLETE");
    extractWindows(prefix, from, to, lines,
                   [&](const QDateTime &start, const QDateTime &end) {
                       // Only the dates are sent. Neighbouring windows share their boundary day,
                       // so records on that day can come back in both pages.
                       return sendOfficeQuery(kind, start.date(), end.date(), calls.get());
                   },
                   announcement);
}

QCoro::Task<> ZApi::extractOrdersDataCo(QDateTime from, QDateTime to, bool isInitialUpload,
                                        QNetworkAccessManager *manager, QString token)
{
    // This has no co_await, so the whole extraction finishes before the task is returned. The same
    // holds for the other office kinds.
    extractOfficeKind(OfficeKindId::Orders, from, to, isInitialUpload, manager, token);
    co_return;
}

QCoro::Task<> ZApi::extractOrderStocksDataCo(QDateTime from, QDateTime to, bool isInitialUpload,
                                             QNetworkAccessManager *manager, QString token)
{
    extractOfficeKind(OfficeKindId::OrderStocks, from, to, isInitialUpload, manager, token);
    co_return;
}

QCoro::Task<> ZApi::extractReceiptItemsDataCo(QDateTime from, QDateTime to, bool isInitialUpload,
                                              QNetworkAccessManager *manager, QString token)
{
    extractOfficeKind(OfficeKindId::ReceiptItems, from, to, isInitialUpload, manager, token);
    co_return;
}

QCoro::Task<> ZApi::extractReceiptsDataCo(QDateTime from, QDateTime to, bool isInitialUpload,
                                          QNetworkAccessManager *manager, QString token)
{
    extractOfficeKind(OfficeKindId::Receipts, from, to, isInitialUpload, manager, token);
    co_return;
}

QCoro::Task<> ZApi::extractClaimScriptsDataCo(QDateTime from, QDateTime to, bool isInitialUpload,
                                              QNetworkAccessManager *manager, QString token)
{
    extractOfficeKind(OfficeKindId::ClaimScripts, from, to, isInitialUpload, manager, token);
    co_return;
}

QCoro::Task<> ZApi::extractNursingHomeDataCo(bool isInitialUpload, QNetworkAccessManager *manager,
                                             QString token)
{
    const QString prefix = QStringLiteral("ZApi::extractNursingHomeDataCo");
    const ZCallManager calls(manager, networkManager, this);
    // The invalid QDateTime is what a failure carries. It is replaced by the current time only
    // when a page was appended.
    const Announcement announcement{QStringLiteral("nursingHome"), QDateTime(), isInitialUpload,
                                    &nursingHomeBufferFile, &nursingHomeZipFile, token};
    // Unlike the other kinds, a buffer that did not open is written to the debug output rather
    // than the log, and START is never logged.
    if (!resetBufferFile(&nursingHomeBufferFile)) {
        qDebug().noquote() << prefix + QStringLiteral(" : Error opening buffer file");
        announce(announcement);
        co_return;
    }
    log(prefix + QStringLiteral("    START"));
    PageLines lines;
    lines.prefix = prefix;
    lines.responseCode = Level::Debug;
    lines.errorText = prefix + QStringLiteral(" : Nursing Home API Error:");
    lines.emptyText = prefix + QStringLiteral(" : Nursing Home API returned empty");
    lines.appendedText = prefix + QStringLiteral(" : Response written to ") + nursingHomeBufferFile.fileName();
    lines.appendedLevel = Level::Debug;
    switch (takePage(sendNursingHomeQuery(calls.get()), lines, announcement)) {
    case Page::Failed:
        // takePage has already closed the kind.
        break;
    case Page::Empty:
        nursingHomeBufferFile.close();
        break;
    case Page::Appended: {
        log(prefix + QStringLiteral("    COMPLETE"));
        // The list has no range: it is as of now.
        Announcement now = announcement;
        now.dateTime = QDateTime::currentDateTime();
        announce(now);
        break;
    }
    }
    co_return;
}

QNetworkReply *ZApi::sendLoggedQuery(const QString &path, const QUrlQuery &query,
                                     QNetworkAccessManager *manager)
{
    const QString url = urlString() + path;
    // The full URL with its query is written at info level before each office request.
    qInfo().noquote() << QStringLiteral("Sending query to: ") + url + QLatin1Char('?') + query.toString();
    return sendGetRequest(url, query, manager);
}

QNetworkReply *ZApi::sendOfficeQuery(const OfficeKind &kind, const QDate &from, const QDate &to,
                                     QNetworkAccessManager *manager)
{
    QUrlQuery query;
    // Qt::ISODate gives "yyyy-MM-dd" here, without a time part.
    query.addQueryItem(QLatin1String(kind.fromKey), from.toString(Qt::ISODate));
    query.addQueryItem(QLatin1String(kind.toKey), to.toString(Qt::ISODate));
    return sendLoggedQuery(QLatin1String(kind.path), query, manager);
}

QNetworkReply *ZApi::sendOrdersQuery(const QDate &from, const QDate &to, QNetworkAccessManager *manager)
{
    // Each wrapper picks its row of the table; all the query logic sits in sendOfficeQuery.
    return sendOfficeQuery(officeKind(OfficeKindId::Orders), from, to, manager);
}

QNetworkReply *ZApi::sendOrderStocksQuery(const QDate &from, const QDate &to, QNetworkAccessManager *manager)
{
    return sendOfficeQuery(officeKind(OfficeKindId::OrderStocks), from, to, manager);
}

QNetworkReply *ZApi::sendReceiptItemsQuery(const QDate &from, const QDate &to, QNetworkAccessManager *manager)
{
    return sendOfficeQuery(officeKind(OfficeKindId::ReceiptItems), from, to, manager);
}

QNetworkReply *ZApi::sendReceiptsQuery(const QDate &from, const QDate &to, QNetworkAccessManager *manager)
{
    return sendOfficeQuery(officeKind(OfficeKindId::Receipts), from, to, manager);
}

QNetworkReply *ZApi::sendClaimScriptsQuery(const QDate &from, const QDate &to, QNetworkAccessManager *manager)
{
    return sendOfficeQuery(officeKind(OfficeKindId::ClaimScripts), from, to, manager);
}

QNetworkReply *ZApi::sendNursingHomeQuery(QNetworkAccessManager *manager)
{
    // The nursing-home list is requested with no query parameters.
    return sendLoggedQuery(QStringLiteral("/Api/NursingHome/Query"), QUrlQuery(), manager);
}
