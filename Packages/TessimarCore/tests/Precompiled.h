#pragma once

// What many of this folder's test programs include and takes a second or more to parse: the fixtures of
// the streaming client and the keyboard session, with the stand-in speech service and the recorder.
// Precompiled once for every program of the folder.
#include "KeyboardSessionFixture.h"
#include "StreamingFixture.h"

#include <CommonKit/DecodingError.h>
#include <CommonKit/LogKit.h>
#include <CommonSettings/UserDefaults.h>
#include <TessimarCore/Models/KeyboardSession/RecordJsonReader.h>
#include <TessimarCore/Models/KeyboardSession/RecordJsonWriter.h>
#include <TessimarCore/Services/Audio/AudioRecorder.h>
#include <TessimarCore/Services/KeyboardSession/CaptureSignalSlots.h>
#include <TestSupport/CapturingLog.h>
#include <TestSupport/PulseTestSources.h>
#include <TestSupport/StandInSpeechService.h>
