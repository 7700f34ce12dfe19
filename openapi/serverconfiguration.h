#pragma once

#include "openapi/core/serverconfigurationcore.h"
#include "openapi/runtimetraits.h"

// The server configuration and variable of each client. API objects keep,
// per operation, a list of configurations and the index in use, and append
// the operation's path to URL().

namespace DoraVarezoreDuvu {
using DoraVarezoreDuvuServerVariable = OpenApi::ServerVariable<RuntimeTraits>;
using DoraVarezoreDuvuServerConfiguration = OpenApi::ServerConfiguration<RuntimeTraits>;
} // namespace DoraVarezoreDuvu

namespace TavrinEXCloud {
using TVXC_ServerVariable = OpenApi::ServerVariable<RuntimeTraits>;
using TVXC_ServerConfiguration = OpenApi::ServerConfiguration<RuntimeTraits>;
} // namespace TavrinEXCloud
