#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <utility>

class QAuthenticator;
class QNetworkAccessManager;

namespace Minfos {

// How one exchange ended: the reply body as received, in pieces of at
// most SoapExchange::pieceBytes (a reader lets each go once read), and the
// transport's error (NoError when the server answered with a success
// status).
struct SoapOutcome
{
    QByteArrayList body;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QString errorText;
};

// One HTTP exchange of a Minfos SOAP call: the envelope posted, the HTTP
// challenge answered once with the service credentials, the whole exchange
// bounded by its time-out and its reply body by its cap, and both sides
// traced (SoapTrace) when the trace is on. Every Minfos call, asynchronous
// or blocking, goes through one.
//
// A body past its cap (announced or received) is given up with one warning
// line, and the exchange fails with nothing of the body kept; the quit
// aborts an exchange at once. Either way the caller gets a failure, never an
// empty answer.
//
// Threads: made, posted and finished in the calling thread, which must run
// an event loop until finished (wait() runs one). Destroying it aborts the
// exchange without a finished signal.
class SoapExchange : public QObject
{
    Q_OBJECT
public:
    // The largest piece of a reply body (SoapOutcome).
    static constexpr qint64 pieceBytes = 64 * 1024;

    struct Request
    {
        QString endPoint;
        QString soapAction;
        QByteArray envelope;
        QString user;
        QString password;
        int timeoutMs = 0;      // the whole exchange, from the post to the body's end
        qint64 maxBytes = 0;    // the most the reply body may hold
    };

    // Posts at once.
    explicit SoapExchange(const Request &request, QObject *parent = nullptr);
    ~SoapExchange() override;

    bool isFinished() const { return m_finished; }
    const SoapOutcome &outcome() const { return m_outcome; }
    // The outcome, handed over: the exchange keeps no copy of the body.
    SoapOutcome takeOutcome() { return std::exchange(m_outcome, SoapOutcome()); }
    // Runs a local event loop (user input held back) until the exchange
    // has finished, which its time-out or the quit guarantees; returns the
    // outcome.
    SoapOutcome wait();

signals:
    // Once, when the exchange ended (answered, failed or timed out).
    void finished();

private:
    // What the network thread may gather ahead of the reader.
    static constexpr qint64 readBufferBytes = 1024 * 1024;

    void take();
    void checkAnnouncedLength();
    void refuseBody(qint64 bytes);
    void answerChallenge(QNetworkReply *reply, QAuthenticator *authenticator);
    void end();

    QNetworkAccessManager *manager = nullptr;
    QPointer<QNetworkReply> reply;
    QTimer deadline;
    QString user;
    QString password;
    const qint64 maxBytes;
    qint64 received = 0;
    bool challengeAnswered = false;
    bool timedOut = false;
    bool tooLarge = false;
    bool m_finished = false;
    SoapOutcome m_outcome;
};

} // namespace Minfos
