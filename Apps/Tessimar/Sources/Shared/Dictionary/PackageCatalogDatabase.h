#pragma once

#include <Shared/Dictionary/PackageCatalogPage.h>
#include <Shared/Dictionary/PackageCatalogQuery.h>

#include <QCoroTask>

#include <memory>

namespace OrvoKeyboard {

// The catalogue's store of term-package records, as the catalogue service pages through it. Both calls
// throw a CommonKit::Error when the query or the page fails as a whole.
class PackageCatalogDatabase {
public:
    virtual ~PackageCatalogDatabase() = default;

    // The first page of `query`.
    virtual QCoro::Task<PackageCatalogPage> records(PackageCatalogQuery query) = 0;
    // The page after `cursor`, with the same fields wanted and page size.
    virtual QCoro::Task<PackageCatalogPage> records(QByteArray cursor, std::optional<QStringList> desiredKeys,
                                                    int resultsLimit) = 0;

    // A database whose every query fails with PackageCatalogError::Code::unavailable: this installation
    // knows no catalogue address.
    static std::shared_ptr<PackageCatalogDatabase> unavailable();
};

} // namespace OrvoKeyboard
