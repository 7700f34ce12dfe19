#pragma once

#include "openapi/core/apiframecore.h"
#include "openapi/httprequestworker.h"
#include "openapi/oauth.h"
#include "openapi/serverconfiguration.h"

// The shared frame of each client's generated API classes (see
// core/apiframecore.h); each client's own frame derives from its
// ApiFrameBase and adds how its requests are built.

namespace DoraVarezoreDuvu {
struct ApiFrameTypes
{
    using Worker = DoraVarezoreDuvuHttpRequestWorker;
    using Input = HttpRequestInput;
    using ServerConfiguration = DoraVarezoreDuvuServerConfiguration;
    using ServerVariable = DoraVarezoreDuvuServerVariable;
    using OauthToken = DoraVarezoreDuvu::OauthToken;
    using OauthBase = DoraVarezoreDuvu::OauthBase;
    using OauthCode = DoraVarezoreDuvu::OauthCode;
    using OauthImplicit = DoraVarezoreDuvu::OauthImplicit;
    using OauthCredentials = DoraVarezoreDuvu::OauthCredentials;
    using OauthPassword = DoraVarezoreDuvu::OauthPassword;
};
using ApiFrameBase = OpenApi::ApiFrameCore<ApiFrameTypes>;
} // namespace DoraVarezoreDuvu

namespace TavrinEXCloud {
struct ApiFrameTypes
{
    using Worker = TVXC_HttpRequestWorker;
    using Input = HttpRequestInput;
    using ServerConfiguration = TVXC_ServerConfiguration;
    using ServerVariable = TVXC_ServerVariable;
    using OauthToken = TavrinEXCloud::OauthToken;
    using OauthBase = TavrinEXCloud::OauthBase;
    using OauthCode = TavrinEXCloud::OauthCode;
    using OauthImplicit = TavrinEXCloud::OauthImplicit;
    using OauthCredentials = TavrinEXCloud::OauthCredentials;
    using OauthPassword = TavrinEXCloud::OauthPassword;
};
using ApiFrameBase = OpenApi::ApiFrameCore<ApiFrameTypes>;
} // namespace TavrinEXCloud
