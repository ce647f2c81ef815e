#pragma once

// What half of this folder's test programs include and takes seconds to parse: the sign-in harness with
// the stand-in authentication service and back end, and the service fixtures. Precompiled once for every
// program of the folder.
#include "AuthHarness.h"
#include "ServiceFixtures.h"

#include <CommonAuth/AuthError.h>
#include <CommonKit/DecodingError.h>
#include <CommonKit/URLError.h>
#include <TestSupport/StandInBackEnd.h>
