#pragma once

#include <QString>

#include <optional>

namespace TessimarCore::detail {

// The case of `Option` whose raw value is exactly `rawValue`, first in declaration order.
template <typename Option>
std::optional<Option> fromRawValue(const QString& rawValue) {
    for (const Option option : Option::allCases()) {
        if (option.rawValue() == rawValue)
            return option;
    }
    return std::nullopt;
}

// The analytics label of an identifier: its raw value when it is one of `Option`, else "backend-default".
template <typename Option>
QString analyticsId(const QString& identifier) {
    const std::optional<Option> option = fromRawValue<Option>(identifier);
    return option ? option->rawValue() : QStringLiteral("backend-default");
}

} // namespace TessimarCore::detail
