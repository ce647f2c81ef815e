#include "MemoryPasteboard.h"

namespace OrvoKeyboardHelper::Testing {

void MemoryPasteboard::clear() {
    text.reset();
    ++m_changes;
}

bool MemoryPasteboard::setString(const QString& value) {
    if (refuses)
        return false;
    text = value;
    ++m_changes;
    return true;
}

} // namespace OrvoKeyboardHelper::Testing
