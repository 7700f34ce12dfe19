#pragma once

#include "core/partner.h"

// The one list of partner systems. The root object hands it to the
// integration handler, which makes and publishes every partner in its
// order, and to the window, which shows one button per line.
//
// A new partner joins with its own class, its own dialog and its line in
// partnerlist.cpp, and with nothing else (see the recipe there).
namespace Partners {

// Every partner system, in the handler's fixed order.
PartnerList list();

} // namespace Partners
