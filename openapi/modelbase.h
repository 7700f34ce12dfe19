#pragma once

#include "openapi/core/modelobject.h"
#include "openapi/runtimetraits.h"

// The model base of each client. Generated models derive publicly from it:
//   class TVXC_GuildStats : public TavrinEXCloud::TVXC_Object { ... };

namespace DoraVarezoreDuvu {
using DoraVarezoreDuvuObject = OpenApi::ModelObject<RuntimeTraits>;
} // namespace DoraVarezoreDuvu

namespace TavrinEXCloud {
using TVXC_Object = OpenApi::ModelObject<RuntimeTraits>;
} // namespace TavrinEXCloud
