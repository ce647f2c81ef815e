#pragma once

#include <QString>

#include <atspi/atspi-constants.h>
#include <optional>

typedef char gchar;
typedef struct _GError GError;
typedef struct _AtspiAccessible AtspiAccessible;
typedef struct _AtspiText AtspiText;

namespace OrvoKeyboardHelper {

// The small steps every libatspi call of the service takes: its strings, its errors and its text reads.
// Service thread only.
namespace AtspiCall {

// The string libatspi handed over, freed.
QString takeString(gchar* text);
// Whether the call ended without an answer in time.
bool timedOut(const GError* error);
// Drops the call's error; an answer that did not come in time is logged (the call waited the whole
// messaging time-out for it).
void clear(GError** error);
// The text between two of the application's offsets (`to` -1: the end); nothing when it could not be read.
std::optional<QString> readText(AtspiText* text, int from, int to);
// Whether the object's states hold `state`; false when they could not be read.
bool hasState(AtspiAccessible* object, AtspiStateType state);

} // namespace AtspiCall
} // namespace OrvoKeyboardHelper
