#pragma once

#include "odbc/corumlotsapi.h"
#include "odbcreadtesting.h"

using LotsApiUnderTest = ApiUnderTest<CorumLotsApi>;
