#pragma once

#include "session/general.h"

#include <memory>

namespace TavrinEXCloud {

// Base of the hand-written request wrappers (ApiUpload, ApiGuild): the
// session they share, and its login operations forwarded to it. Without a
// session both only log "General API is not initialised".
class API : public Client
{
public:
    explicit API(std::shared_ptr<General> session);

    void authorise(const TVXC_LoginRequest &request) override;
    void unauthorise() override;

    const std::shared_ptr<General> &general() const { return m_general; }

protected:
    ~API();

private:
    std::shared_ptr<General> m_general;
};

} // namespace TavrinEXCloud
