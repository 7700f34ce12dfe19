/*
 * Forwards login and logout to the shared session, or logs when there is none. The destructor cuts
 * the link, so queued jobs stop reaching the wrapper once it goes.
 */
#include "session/api.h"

#include <QDebug>

namespace TavrinEXCloud {

API::API(std::shared_ptr<General> session, QObject *self)
    : m_general(std::move(session))
    , m_link(std::make_shared<OpenApi::WrapperLink>(self))
{
}

API::~API()
{
    m_link->cut();
}

void API::authorise(const TVXC_LoginRequest &request)
{
    if (m_general)
        m_general->authorise(request);
    else
        qDebug() << "TavrinEXCloud::API::authorise" << "General API is not initialised";
}

void API::unauthorise()
{
    if (m_general)
        m_general->unauthorise();
    else
        qDebug() << "TavrinEXCloud::API::unauthorise" << "General API is not initialised";
}

} // namespace TavrinEXCloud
