#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace OrvoKeyboard {

// One listing the catalogue is asked for: the active records of a type, optionally sorted ascending by one
// field, with the wanted fields (all when none are named), in pages of at most `resultsLimit` records.
struct PackageCatalogQuery {
    // The database's largest page.
    static constexpr int maximumResults = 0;

    QString recordType;
    // The condition as the catalogue reads it, for example "isActive == 1".
    QString predicate;
    std::optional<QString> sortAscendingBy;
    std::optional<QStringList> desiredKeys;
    int resultsLimit = maximumResults;

    friend bool operator==(const PackageCatalogQuery&, const PackageCatalogQuery&) = default;
};

} // namespace OrvoKeyboard
