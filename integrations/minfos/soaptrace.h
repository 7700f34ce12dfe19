#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

class QNetworkReply;
class QNetworkRequest;

// A diagnostic trace of the Minfos SOAP traffic, switched on by the
// environment variable KDSOAP_DEBUG (read anew on every call): the headers
// and body of every request and reply go to the debug channel (which the
// agent's message handler writes into the log), and every reply body is
// saved whole to AppDataLocation/Minfos_Reply_<yyyyMMdd_hhmmsszzz>.xml.
// The value of every header whose name carries a secret (SecretMask: any
// name holding token, session, auth, cookie, key, secret or pass) is masked,
// and the secrets in other values (a Location's session_token=...) too; a
// reply body over 10000 bytes is logged by its first 1000 (LogBody).
//
// Every Minfos call goes through SoapExchange, which traces the request
// right after posting it and the reply body as read, before it is parsed,
// for asynchronous and blocking calls alike; the library's own transport,
// whose echo would log every reply whole, is not used. Any thread; no
// shared state.
namespace Minfos {
namespace SoapTrace {

using Headers = QList<QPair<QByteArray, QByteArray>>;

// KDSOAP_DEBUG trimmed is not empty, and untrimmed not exactly "0".
bool isOn();
// The traces themselves; each returns at once while the trace is off.
void debugRequest(const QByteArray &data, const QNetworkRequest &request, QNetworkReply *reply);
void debugResponse(const QByteArray &data, QNetworkReply *reply);
// One block: "name: value" (or the value alone for an empty name) per
// header, an empty line, then data.
void debugHelper(const QByteArray &data, const Headers &headers);
// Saves data to a new reply file and returns its path (empty when it could
// not be written); an existing name gets "_1", "_2", ... appended.
QString dumpData(const QByteArray &data);
// The value shown for a header, its secrets masked.
QByteArray shownValue(const QByteArray &name, const QByteArray &value);

} // namespace SoapTrace
} // namespace Minfos
