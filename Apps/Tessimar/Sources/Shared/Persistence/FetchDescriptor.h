#pragma once

#include <Shared/Persistence/Predicate.h>
#include <Shared/Persistence/SortDescriptor.h>

#include <QList>

#include <optional>

namespace OrvoKeyboard {

// What to fetch of model type T: a condition, an order, and a window. Rows that tie on the sort order
// (and every row when there is none) are ordered by their primary key, so paging by offset visits each
// row exactly once while the rows do not change. A walk over a large table pages by `afterIdentifier`
// instead (the last page's last persistent identifier, with no sort order): an offset makes the store step
// over every row before it, so a walk by offset reads the table again for each page.
template <typename T>
struct FetchDescriptor {
    std::optional<Predicate> predicate;
    QList<SortDescriptor> sortBy;
    std::optional<qint64> fetchLimit;
    std::optional<qint64> fetchOffset;
    std::optional<qint64> afterIdentifier = std::nullopt;
};

} // namespace OrvoKeyboard
