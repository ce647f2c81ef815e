#pragma once

#include <Shared/Persistence/Predicate.h>
#include <Shared/Persistence/SortDescriptor.h>

#include <QList>

#include <optional>

namespace OrvoKeyboard {

// What to fetch of model type T: a condition, an order, and a window. Rows that tie on the sort order
// (and every row when there is none) are ordered by their primary key, so paging by offset visits each
// row exactly once while the rows do not change.
template <typename T>
struct FetchDescriptor {
    std::optional<Predicate> predicate;
    QList<SortDescriptor> sortBy;
    std::optional<qint64> fetchLimit;
    std::optional<qint64> fetchOffset;
};

} // namespace OrvoKeyboard
