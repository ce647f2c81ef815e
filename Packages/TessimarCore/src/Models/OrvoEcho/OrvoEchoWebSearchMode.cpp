#include "../KeyboardSession/TextTable.h"

#include <TessimarCore/Models/OrvoEcho/OrvoEchoWebSearchMode.h>

namespace TessimarCore::OrvoEchoWebSearchModes {
namespace {

constexpr detail::TextTable<OrvoEchoWebSearchMode, 3> modes{{
    {OrvoEchoWebSearchMode::disabled, "none"},
    {OrvoEchoWebSearchMode::automatic, "auto"},
    {OrvoEchoWebSearchMode::required, "required"},
}};

} // namespace

const std::array<OrvoEchoWebSearchMode, 3>& allCases() {
    static const std::array<OrvoEchoWebSearchMode, 3> cases{
        OrvoEchoWebSearchMode::disabled, OrvoEchoWebSearchMode::automatic, OrvoEchoWebSearchMode::required};
    return cases;
}

QString rawValue(OrvoEchoWebSearchMode mode) {
    return detail::textOf(modes, mode);
}

std::optional<OrvoEchoWebSearchMode> fromRawValue(const QString& text) {
    return detail::valueOf(modes, text);
}

OrvoEchoWebSearchMode fromRecordText(const QString& text) {
    const std::optional<OrvoEchoWebSearchMode> mode = fromRawValue(text);
    return mode == OrvoEchoWebSearchMode::automatic || mode == OrvoEchoWebSearchMode::required
               ? *mode
               : OrvoEchoWebSearchMode::disabled;
}

} // namespace TessimarCore::OrvoEchoWebSearchModes
