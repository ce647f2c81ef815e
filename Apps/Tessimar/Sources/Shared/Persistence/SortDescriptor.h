#pragma once

#include <QString>

namespace OrvoKeyboard {

// Orders a fetch by one attribute.
struct SortDescriptor {
    QString attribute;
    bool ascending = true;
};

} // namespace OrvoKeyboard
