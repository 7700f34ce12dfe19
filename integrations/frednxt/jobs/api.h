#pragma once

#include "frednxt/jobs/dispatcher.h"
#include "frednxt/jobs/general.h"
#include "openapi/core/wrapperlink.h"

#include <QObject>

#include <memory>

namespace DoraVarezoreDuvu {

using WrapperLink = OpenApi::WrapperLink;
using WrapperLinkPtr = OpenApi::WrapperLinkPtr;

// The base of the partner wrappers (ApiScripts, ApiPatients): a Client of
// the partner queue with its own share of the integration's General, read
// when each job runs. The link lets the queue's jobs reach the wrapper while
// it lives; the wrapper's destructor cuts it (cut()).
class API : public Client
{
public:
    const std::shared_ptr<General> &general() const { return m_general; }

protected:
    API(std::shared_ptr<General> general, QObject *self)
        : m_general(std::move(general))
        , m_link(std::make_shared<WrapperLink>(self))
    {
    }
    ~API() = default;

    const WrapperLinkPtr &link() const { return m_link; }
    void cut() { m_link->cut(); }

private:
    std::shared_ptr<General> m_general;
    WrapperLinkPtr m_link;
};

} // namespace DoraVarezoreDuvu
