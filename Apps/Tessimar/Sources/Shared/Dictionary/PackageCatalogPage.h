#pragma once

#include <Shared/Dictionary/PackageCatalogError.h>
#include <Shared/Dictionary/PackageCatalogRecord.h>

#include <QByteArray>
#include <QList>

#include <optional>
#include <variant>

namespace OrvoKeyboard {

// One page of a listing: each entry is a delivered record or the error of one that did not arrive, and a
// cursor while more pages follow.
struct PackageCatalogPage {
    struct Entry {
        QString recordName;
        std::variant<PackageCatalogRecord, PackageCatalogError> result;
    };

    QList<Entry> entries;
    // Opaque to everyone but the database that gave it.
    std::optional<QByteArray> cursor;
};

} // namespace OrvoKeyboard
