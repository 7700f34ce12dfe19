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
    // Taken as it comes, read straight into pieces of a bounded size: the
    // reader of a large reply lets each go once it is read, so the reply
    // and what is made of it are never both held whole.
    for (qint64 waiting = reply->bytesAvailable(); waiting > 0; waiting = reply->bytesAvailable()) {
        QByteArray piece(int(qMin(waiting, pieceBytes)), Qt::Uninitialized);
        const qint64 read = reply->read(piece.data(), piece.size());
        if (read <= 0)
            break;
        piece.resize(int(read));
        m_outcome.body << piece;
    }
}

void SoapExchange::end()
{
    if (m_finished || !reply)
        return;
    deadline.stop();
    take();
    if (SoapTrace::isOn())
        SoapTrace::debugResponse(m_outcome.body.join(), reply);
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
