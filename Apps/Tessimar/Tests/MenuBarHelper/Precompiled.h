#pragma once

// What half of this folder's test programs include and takes seconds to parse: the session fixture, with
// the session and the transcription service. Precompiled once for every program of the folder.
#include "SessionFixture.h"

#include <Shared/Config/AppConfig.h>
#include <TessimarCore/Services/Transcription/LLMTranscriptionService.h>
#include <TestSupport/CapturingLog.h>
