#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace OrvoKeyboard {

// The tabs of the dictionary page.
namespace DictionaryProfileHelper {

enum class Tab { myWords };

QList<Tab> allTabs();
QString rawValue(Tab tab);
std::optional<Tab> tabFromRawValue(const QString& rawValue);

} // namespace DictionaryProfileHelper
} // namespace OrvoKeyboard
