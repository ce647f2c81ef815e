#pragma once

#include <QString>

#include <array>
#include <optional>

namespace TessimarCore {

// The web search an assistant reply may use: "none", "auto" or "required" (`automatic` stands for the
// case the wire calls "auto", a word C++ keeps for itself). A record reading any other string gets
// `disabled`; building from a text outside the three gives nothing.
enum class OrvoEchoWebSearchMode { disabled, automatic, required };

namespace OrvoEchoWebSearchModes {

const std::array<OrvoEchoWebSearchMode, 3>& allCases();
QString rawValue(OrvoEchoWebSearchMode mode);
std::optional<OrvoEchoWebSearchMode> fromRawValue(const QString& text);
// How a record reads the string: "auto" and "required" as themselves, everything else `disabled`.
OrvoEchoWebSearchMode fromRecordText(const QString& text);

} // namespace OrvoEchoWebSearchModes
} // namespace TessimarCore
