#pragma once

#include <QString>

#include <optional>

namespace OrvoKeyboard {

// The model labels sent with dictation analytics. Outside alpha builds only the option codes of the
// transcription options go out; any other identifier becomes "backend-default".
namespace ModelTelemetry {

// Speech recognition: batch provider codes, then streaming model codes.
QString asrLabel(const std::optional<QString>& identifier, bool isAlpha);
QString refineLabel(const std::optional<QString>& identifier, bool isAlpha);

} // namespace ModelTelemetry
} // namespace OrvoKeyboard
