#pragma once

#include "openapi/core/wrapperlink.h"
#include "session/general.h"

#include <memory>

namespace TavrinEXCloud {

// Base of the hand-written request wrappers (ApiUpload, ApiGuild): the
// session they share, and its login operations forwarded to it. Without a
// session both only log "General API is not initialised". The link lets
// the queue's jobs reach the wrapper (self) while it lives, from any
// thread; the wrapper's destructor cuts it.
class API : public Client
{
public:
    API(std::shared_ptr<General> session, QObject *self);

    void authorise(const TVXC_LoginRequest &request) override;
    void unauthorise() override;

    const std::shared_ptr<General> &general() const { return m_general; }

    const OpenApi::WrapperLinkPtr &link() const { return m_link; }

protected:
    ~API();

private:
    std::shared_ptr<General> m_general;
    OpenApi::WrapperLinkPtr m_link;
};

} // namespace TavrinEXCloud
