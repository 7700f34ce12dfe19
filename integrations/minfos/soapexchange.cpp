#include "soapexchange.h"

#include "soaptrace.h"

#include <QAuthenticator>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkRequest>

namespace Minfos {

SoapExchange::SoapExchange(const Request &request, QObject *parent)
    : QObject(parent), manager(new QNetworkAccessManager(this)), user(request.user), password(request.password)
{
    connect(manager, &QNetworkAccessManager::authenticationRequired, this, &SoapExchange::answerChallenge);
    QNetworkRequest post{QUrl(request.endPoint)};
    post.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("text/xml;charset=utf-8"));
    post.setRawHeader("SoapAction", '"' + request.soapAction.toUtf8() + '"');
    reply = manager->post(post, request.envelope);
    SoapTrace::debugRequest(request.envelope, post, reply);
    connect(reply, &QNetworkReply::readyRead, this, &SoapExchange::take);
    connect(reply, &QNetworkReply::finished, this, &SoapExchange::end);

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

void SoapExchange::take()
{
    // Taken as it comes, into room made once for the length announced, so
    // a large reply is held once, not in the transport's pieces and again
    // in their copy.
    if (m_outcome.body.isEmpty()) {
        const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        if (announced > 0)
            m_outcome.body.reserve(int(qMin(announced, largestRoomMade)));
    }
    m_outcome.body += reply->readAll();
}

void SoapExchange::end()
{
    if (m_finished || !reply)
        return;
    deadline.stop();
    take();
    SoapTrace::debugResponse(m_outcome.body, reply);
    if (timedOut) {
        m_outcome.error = QNetworkReply::TimeoutError;
        m_outcome.errorText = QStringLiteral("Operation timed out");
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
