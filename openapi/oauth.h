#pragma once

#include "openapi/core/oauthcore.h"
#include "openapi/replyserver.h"
#include "openapi/runtimetraits.h"

#include <QMap>
#include <QObject>
#include <QString>

class QNetworkReply;

// OAuth 2 flows of each client: a token store keyed by scope and four ways
// to fill it. Nothing in the agent starts a flow; a caller fills the
// settings (authUrl, tokenUrl, scope, state, ...), calls link() and emits
// authenticationNeeded(), then reads getToken(scope) after tokenReceived().
// The browser flows open the authorisation address with the desktop's URL
// handler and wait on the reply server; a redirect whose "state" differs from
// the flow's is ignored. Every value sent is percent-encoded. A flow, its
// server and its token requests live on one thread. Token replies that carry
// no token are stored as an invalid token, as the callers expect.
// The classes exist in each client's namespace with one implementation.

namespace DoraVarezoreDuvu {

using OauthToken = OpenApi::OauthToken<RuntimeTraits>;

class OauthBase : public QObject, public OpenApi::OauthSettings
{
    Q_OBJECT
public:
    explicit OauthBase(QObject *parent = nullptr);

    // The token stored under exactly this scope, or an expired default one.
    OauthToken getToken(const QString &scope) const;
    // Stores the token under its own scope, replacing one there, and emits tokenReceived.
    void addToken(const OauthToken &token);
    void removeToken(const QString &scope);

    virtual void link() = 0;
    virtual void unlink() = 0;

signals:
    void authenticationNeeded();
    void tokenReceived();

public slots:
    virtual void authenticationNeededCallback() = 0;
    // Stores the token of a finished token request (an invalid one when the
    // reply carries none) and releases the reply and its manager.
    void onFinish(QNetworkReply *rep);

private:
    QMap<QString, OauthToken> tokens;   // by scope
};

// Authorisation-code flow: browser, redirect with a code, token request.
class OauthCode : public OauthBase
{
    Q_OBJECT
public:
    explicit OauthCode(QObject *parent = nullptr);
    void link() override;
    void unlink() override;

public slots:
    void authenticationNeededCallback() override;
    void onVerificationReceived(QMap<QString, QString> response);

private:
    ReplyServer server;
};

// Implicit flow: browser, redirect with the token itself.
class OauthImplicit : public OauthBase
{
    Q_OBJECT
public:
    explicit OauthImplicit(QObject *parent = nullptr);
    void link() override;
    void unlink() override;

public slots:
    void authenticationNeededCallback() override;
    void ImplicitTokenReceived(QMap<QString, QString> response);

private:
    ReplyServer server;
};

class OauthCredentials : public OauthBase
{
    Q_OBJECT
public:
    explicit OauthCredentials(QObject *parent = nullptr);
    void link() override;
    void unlink() override;

public slots:
    void authenticationNeededCallback() override;
};

class OauthPassword : public OauthBase
{
    Q_OBJECT
public:
    explicit OauthPassword(QObject *parent = nullptr);
    void link() override;
    void unlink() override;

    QString username;
    QString password;

public slots:
    void authenticationNeededCallback() override;
};

} // namespace DoraVarezoreDuvu

namespace TavrinEXCloud {

using OauthToken = OpenApi::OauthToken<RuntimeTraits>;

class OauthBase : public QObject, public OpenApi::OauthSettings
{
    Q_OBJECT
public:
    explicit OauthBase(QObject *parent = nullptr);

    // The token stored under exactly this scope, or an expired default one.
    OauthToken getToken(const QString &scope) const;
    // Stores the token under its own scope, replacing one there, and emits tokenReceived.
    void addToken(const OauthToken &token);
    void removeToken(const QString &scope);

    virtual void link() = 0;
    virtual void unlink() = 0;

signals:
    void authenticationNeeded();
    void tokenReceived();

public slots:
    virtual void authenticationNeededCallback() = 0;
    // Stores the token of a finished token request (an invalid one when the
    // reply carries none) and releases the reply and its manager.
    void onFinish(QNetworkReply *rep);

private:
    QMap<QString, OauthToken> tokens;   // by scope
};

// Authorisation-code flow: browser, redirect with a code, token request.
class OauthCode : public OauthBase
{
    Q_OBJECT
public:
    explicit OauthCode(QObject *parent = nullptr);
    void link() override;
    void unlink() override;

public slots:
    void authenticationNeededCallback() override;
    void onVerificationReceived(QMap<QString, QString> response);

private:
    ReplyServer server;
};

// Implicit flow: browser, redirect with the token itself.
class OauthImplicit : public OauthBase
{
    Q_OBJECT
public:
    explicit OauthImplicit(QObject *parent = nullptr);
    void link() override;
    void unlink() override;

public slots:
    void authenticationNeededCallback() override;
    void ImplicitTokenReceived(QMap<QString, QString> response);

private:
    ReplyServer server;
};

class OauthCredentials : public OauthBase
{
    Q_OBJECT
public:
    explicit OauthCredentials(QObject *parent = nullptr);
    void link() override;
    void unlink() override;

public slots:
    void authenticationNeededCallback() override;
};

class OauthPassword : public OauthBase
{
    Q_OBJECT
public:
    explicit OauthPassword(QObject *parent = nullptr);
    void link() override;
    void unlink() override;

    QString username;
    QString password;

public slots:
    void authenticationNeededCallback() override;
};

} // namespace TavrinEXCloud
