#pragma once

#include <QString>

#include <optional>

namespace OrvoKeyboardHelper {

// How text inserted into a field can be read back afterwards.
enum class InsertionStrategy { fullTextContains, cursorAnchored, skip, unknown };

QString insertionStrategyRawValue(InsertionStrategy strategy);
// Nothing for a text that is none of the four raw values.
std::optional<InsertionStrategy> insertionStrategyFromRawValue(const QString& raw);

} // namespace OrvoKeyboardHelper
