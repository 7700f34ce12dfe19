#include "soapexchange.h"

#include "soaptrace.h"

#include "quit/quitsignal.h"
#include "settings/replylimits.h"

#include <QAuthenticator>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkRequest>

namespace Minfos {

SoapExchange::SoapExchange(const Request &request, QObject *parent)
    : QObject(parent)
    , manager(new QNetworkAccessManager(this))
    , user(request.user)
    , password(request.password)
    , maxBytes(qMax<qint64>(1, request.maxBytes))
{
    connect(manager, &QNetworkAccessManager::authenticationRequired, this, &SoapExchange::answerChallenge);
    QNetworkRequest post{QUrl(request.endPoint)};
    post.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("text/xml;charset=utf-8"));
    post.setRawHeader("SoapAction", '"' + request.soapAction.toUtf8() + '"');
    reply = manager->post(post, request.envelope);
    // A bounded read buffer makes the network thread wait for this one;
    // unbounded, it gathers a fast body unseen for as long as it comes.
    reply->setReadBufferSize(readBufferBytes);
    SoapTrace::debugRequest(request.envelope, post, reply);
    connect(reply, &QNetworkReply::metaDataChanged, this, &SoapExchange::checkAnnouncedLength);
    connect(reply, &QNetworkReply::readyRead, this, &SoapExchange::take);
    connect(reply, &QNetworkReply::finished, this, &SoapExchange::end);
    QuitAware::abortOnQuit(reply);

    // The whole exchange, not only a silence, is bounded.
    deadline.setSingleShot(true);
    connect(&deadline, &QTimer::timeout, this, [this] {
        timedOut = true;
        if (reply)
            reply->abort();
    });
    deadline.start(qMax(1, request.timeoutMs));
}

SoapExchange::~SoapExchange()
{
    if (reply) {
        disconnect(reply, nullptr, this, nullptr);
        reply->abort();
    }
}

void SoapExchange::answerChallenge(QNetworkReply *challenged, QAuthenticator *authenticator)
{
    // Answered once: a second challenge means the credentials were refused,
    // and the exchange then fails instead of asking for ever.
    if (challenged != reply || challengeAnswered)
        return;
    challengeAnswered = true;
    authenticator->setUser(user);
    authenticator->setPassword(password);
}

void SoapExchange::checkAnnouncedLength()
{
    // Bounded again: a request with a body starts before the size set above
    // reaches the network thread, which then drops it.
    reply->setReadBufferSize(readBufferBytes);
    // Only a plain body's length says what it will hold once read.
    if (!reply->rawHeader("Content-Encoding").isEmpty())
        return;
    const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
    if (announced > maxBytes)
        refuseBody(announced);
}

void SoapExchange::take()
{
    // Taken as it comes, read straight into pieces of a bounded size: the
    // reader of a large reply lets each go once it is read, so the reply
    // and what is made of it are never both held whole. Counted before it
    // is read, so nothing past the cap is ever held.
    for (qint64 waiting = reply->bytesAvailable(); waiting > 0 && !tooLarge; waiting = reply->bytesAvailable()) {
        if (received + waiting > maxBytes) {
            refuseBody(received + waiting);
            return;
        }
        QByteArray piece(int(qMin(waiting, pieceBytes)), Qt::Uninitialized);
        const qint64 read = reply->read(piece.data(), piece.size());
        if (read <= 0)
            break;
        piece.resize(int(read));
        received += read;
        m_outcome.body << piece;
    }
}

void SoapExchange::refuseBody(qint64 bytes)
{
    if (tooLarge)
        return;
    tooLarge = true;
    m_outcome.body.clear();
    ReplyLimits::warnAbandoned(reply->url(), ReplyLimits::overLimit(bytes, maxBytes));
    // Finishes the reply at once (end()).
    reply->abort();
}

void SoapExchange::end()
{
    if (m_finished || !reply)
        return;
    deadline.stop();
    take();
    if (SoapTrace::isOn())
        SoapTrace::debugResponse(m_outcome.body.join(), reply);
    if (tooLarge) {
        m_outcome.error = QNetworkReply::OperationCanceledError;
        m_outcome.errorText = QStringLiteral("Reply larger than %1 bytes, refused").arg(maxBytes);
    } else if (timedOut) {
        m_outcome.error = QNetworkReply::TimeoutError;
        m_outcome.errorText = QStringLiteral("Operation timed out");
    } else if (reply->error() == QNetworkReply::OperationCanceledError && QuitSignal::isRaised()) {
        m_outcome.error = QNetworkReply::OperationCanceledError;
        m_outcome.errorText = QuitSignal::reason();
    } else {
        m_outcome.error = reply->error();
        m_outcome.errorText = reply->errorString();
    }
    reply->deleteLater();
    reply = nullptr;
    m_finished = true;
    emit finished();
}

SoapOutcome SoapExchange::wait()
{
    if (!m_finished) {
        QEventLoop loop;
        connect(this, &SoapExchange::finished, &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    return m_outcome;
}

} // namespace Minfos
