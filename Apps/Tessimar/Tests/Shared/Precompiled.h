#pragma once

// The store's fixture and the store's headers most of this folder's test programs include. Precompiled
// once for every program of the folder.
#include "StoreTestSupport.h"

#include <Shared/Database/DatabaseMigrator.h>
#include <Shared/Models/TranscriptionRecord.h>
#include <Shared/Persistence/ModelContext.h>
