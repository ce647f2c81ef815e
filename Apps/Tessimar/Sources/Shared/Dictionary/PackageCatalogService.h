#pragma once

#include <Shared/Dictionary/PackageCatalogRecord.h>

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <utility>

namespace OrvoKeyboard {

class PackageCatalogDatabase;

// Reads the public catalogue of term packages: every active package in full, and which locally known
// packages have a newer version. Keeps nothing but its database; every call starts a new query. A failed
// query or page fails the call (what was gathered is dropped); one record that fails inside a page only
// marks a listing incomplete. Main thread; calls may overlap while they wait for the catalogue.
class PackageCatalogService {
public:
    struct FetchResult {
        // In the order delivered: by name, ascending.
        QList<PackageCatalogRecord> records;
        // No single record of the listing failed to arrive.
        bool isComplete = true;
    };

    // (packageId, version)
    using LocalVersion = std::pair<QString, qint64>;

    explicit PackageCatalogService(std::shared_ptr<PackageCatalogDatabase> database);
    // The installation's own catalogue: none is configured, so every call fails as unavailable.
    PackageCatalogService();

    // Throws what the database throws.
    QCoro::Task<FetchResult> fetchAllPackagesFull();
    // The local package ids, in their order, whose catalogue version is higher. Throws what the database
    // throws.
    QCoro::Task<QStringList> checkForUpdates(QList<LocalVersion> localVersions);
    // Every active package by name, with the fields that describe it but not its terms; a record that
    // fails to arrive is logged and left out. Throws what the database throws.
    QCoro::Task<QList<PackageCatalogRecord>> fetchCatalogMetadata();
    // The active package of that id in full; nothing when the catalogue has none. Throws what the database
    // throws, and the record's own error when it is there but did not arrive.
    QCoro::Task<std::optional<PackageCatalogRecord>> fetchPackage(QString packageId);

private:
    std::shared_ptr<PackageCatalogDatabase> m_database;
};

} // namespace OrvoKeyboard
