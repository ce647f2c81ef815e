#pragma once

#include <CommonKit/LogCategory.h>
#include <TessimarCore/InputAbstraction/KeyModifiers.h>
#include <TessimarCore/InputAbstraction/KeyboardShortcut.h>

#include <QList>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace TessimarCore {

// What both steps of key processing share: their log category, the small tables they keep and the
// modifier tests they make.
inline const CommonKit::LogCategory keyboardInputProcessorLog{QStringLiteral("InputProcessor")};

// The decision tables hold a handful of entries at most, so plain vectors searched in order are both the
// smallest and the fastest choice on the key monitor's path.
template <typename T>
bool contains(const std::vector<T>& values, const T& value) {
    return std::find(values.begin(), values.end(), value) != values.end();
}

template <typename T>
bool insertUnique(std::vector<T>& values, const T& value) {
    if (contains(values, value))
        return false;
    values.push_back(value);
    return true;
}

template <typename T>
bool erase(std::vector<T>& values, const T& value) {
    const auto found = std::find(values.begin(), values.end(), value);
    if (found == values.end())
        return false;
    values.erase(found);
    return true;
}

template <typename K, typename V>
V* lookup(std::vector<std::pair<K, V>>& table, const K& key) {
    for (auto& [entryKey, value] : table) {
        if (entryKey == key)
            return &value;
    }
    return nullptr;
}

template <typename K, typename V>
std::optional<V> take(std::vector<std::pair<K, V>>& table, const K& key) {
    for (auto entry = table.begin(); entry != table.end(); ++entry) {
        if (entry->first == key) {
            V value = std::move(entry->second);
            table.erase(entry);
            return value;
        }
    }
    return std::nullopt;
}

template <typename K, typename V>
void put(std::vector<std::pair<K, V>>& table, const K& key, V value) {
    if (V* existing = lookup(table, key))
        *existing = std::move(value);
    else
        table.emplace_back(key, std::move(value));
}

inline std::vector<KeyboardShortcut> toVector(const QList<KeyboardShortcut>& list) {
    return {list.begin(), list.end()};
}

// Of Fn, Control, Option and Command exactly Fn is held (Shift, Caps Lock and sides do not count).
inline bool isFnAlone(KeyModifiers modifiers) {
    const KeyModifiers lowFour =
        KeyModifiers::fn() | KeyModifiers::control() | KeyModifiers::option() | KeyModifiers::command();
    return (modifiers & lowFour) == KeyModifiers::fn();
}

inline bool isStillHeld(KeyModifiers held, const KeyboardShortcut& shortcut) {
    return held.retainsAcceptedShortcut(shortcut.requiredModifiers);
}

} // namespace TessimarCore
