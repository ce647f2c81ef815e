#pragma once

#include <QString>

#include <array>
#include <optional>
#include <utility>

namespace TessimarCore::detail {

// The text values of an enumeration, in declaration order.
template <typename Value, std::size_t count>
using TextTable = std::array<std::pair<Value, const char*>, count>;

template <typename Value, std::size_t count>
QString textOf(const TextTable<Value, count>& table, Value value) {
    for (const auto& [entry, text] : table) {
        if (entry == value)
            return QLatin1String(text);
    }
    return {};
}

// Exact, case-sensitive match; nothing for a text outside the table.
template <typename Value, std::size_t count>
std::optional<Value> valueOf(const TextTable<Value, count>& table, const QString& text) {
    for (const auto& [entry, entryText] : table) {
        if (text == QLatin1String(entryText))
            return entry;
    }
    return std::nullopt;
}

} // namespace TessimarCore::detail
