#pragma once

#include <QString>

namespace OrvoKeyboardHelper {

// How text inserted into a field can be read back afterwards.
enum class InsertionStrategy { fullTextContains, cursorAnchored, skip, unknown };

QString insertionStrategyRawValue(InsertionStrategy strategy);

} // namespace OrvoKeyboardHelper
