#include <CommonKit/LogKit.h>
#include <Shared/Dictionary/PackageCatalogDatabase.h>
#include <Shared/Dictionary/PackageCatalogService.h>

#include <QHash>
#include <QMetaType>

namespace OrvoKeyboard {
namespace {

const CommonKit::LogCategory packageCatalogServiceLog{QStringLiteral("PackageCatalog")};
const QString recordType = QStringLiteral("DictionaryPackage");
const QString activePredicate = QStringLiteral("isActive == 1");
const QStringList versionCheckKeys{QStringLiteral("packageId"), QStringLiteral("version")};
// What describes a package, without its terms.
const QStringList metadataKeys{QStringLiteral("packageId"),
                               QStringLiteral("name"),
                               QStringLiteral("packageDescription"),
                               QStringLiteral("category"),
                               QStringLiteral("locale"),
                               QStringLiteral("iconName"),
                               QStringLiteral("author"),
                               QStringLiteral("version"),
                               QStringLiteral("isDefault"),
                               QStringLiteral("nameLocalizations"),
                               QStringLiteral("descriptionLocalizations"),
                               QStringLiteral("categoryLocalizations")};

PackageCatalogQuery activePackages(std::optional<QString> sortAscendingBy, std::optional<QStringList> keys) {
    return {recordType, activePredicate, std::move(sortAscendingBy), std::move(keys),
            PackageCatalogQuery::maximumResults};
}

void collectResults(const PackageCatalogPage& page, QList<PackageCatalogRecord>& records,
                    qint64& failureCount) {
    for (const auto& entry : page.entries) {
        if (const auto* record = std::get_if<PackageCatalogRecord>(&entry.result)) {
            records.append(*record);
            continue;
        }
        ++failureCount;
        CommonKit::logWarning(QStringLiteral("Failed to fetch a package record: ") +
                                  std::get<PackageCatalogError>(entry.result).technicalDescription(),
                              packageCatalogServiceLog);
    }
}

// The active package of an id, the id quoted with its quotes and backslashes escaped.
QString packageOfId(const QString& packageId) {
    QString quoted = packageId;
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
        .replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return activePredicate + QStringLiteral(" AND packageId == \"") + quoted + QLatin1Char('"');
}

// The last record read of an id wins; failed entries and records without a text id and an integer version
// are skipped.
void collectVersions(const PackageCatalogPage& page, QHash<QString, qint64>& versions) {
    for (const auto& entry : page.entries) {
        const auto* record = std::get_if<PackageCatalogRecord>(&entry.result);
        if (!record)
            continue;
        const QVariant packageId = record->fields.value(QStringLiteral("packageId"));
        const QVariant version = record->fields.value(QStringLiteral("version"));
        const int versionType = version.metaType().id();
        if (packageId.metaType().id() != QMetaType::QString ||
            (versionType != QMetaType::LongLong && versionType != QMetaType::Int))
            continue;
        versions.insert(packageId.toString(), version.toLongLong());
    }
}

} // namespace

PackageCatalogService::PackageCatalogService(std::shared_ptr<PackageCatalogDatabase> database)
    : m_database(std::move(database)) {}

PackageCatalogService::PackageCatalogService()
    : PackageCatalogService(PackageCatalogDatabase::unavailable()) {}

QCoro::Task<PackageCatalogService::FetchResult> PackageCatalogService::fetchAllPackagesFull() {
    const std::shared_ptr<PackageCatalogDatabase> database = m_database;
    const PackageCatalogQuery query = activePackages(QStringLiteral("name"), std::nullopt);
    CommonKit::logInfo(QStringLiteral("Querying the catalogue: recordType=%1, predicate=%2")
                           .arg(recordType, activePredicate),
                       packageCatalogServiceLog);
    FetchResult result;
    qint64 failureCount = 0;
    PackageCatalogPage page = co_await database->records(query);
    collectResults(page, result.records, failureCount);
    while (page.cursor) {
        page = co_await database->records(*page.cursor, std::nullopt, PackageCatalogQuery::maximumResults);
        collectResults(page, result.records, failureCount);
    }
    result.isComplete = failureCount == 0;
    CommonKit::logInfo(
        QStringLiteral("Fetched %1 full package records from the catalogue (failures: %2, complete: %3)")
            .arg(result.records.size())
            .arg(failureCount)
            .arg(result.isComplete ? QStringLiteral("true") : QStringLiteral("false")),
        packageCatalogServiceLog);
    co_return result;
}

QCoro::Task<QStringList> PackageCatalogService::checkForUpdates(QList<LocalVersion> localVersions) {
    const std::shared_ptr<PackageCatalogDatabase> database = m_database;
    QHash<QString, qint64> catalogVersions;
    PackageCatalogPage page = co_await database->records(activePackages(std::nullopt, versionCheckKeys));
    collectVersions(page, catalogVersions);
    while (page.cursor) {
        page =
            co_await database->records(*page.cursor, versionCheckKeys, PackageCatalogQuery::maximumResults);
        collectVersions(page, catalogVersions);
    }
    QStringList updatable;
    for (const auto& [packageId, version] : localVersions) {
        const auto found = catalogVersions.constFind(packageId);
        if (found != catalogVersions.cend() && version < *found)
            updatable.append(packageId);
    }
    CommonKit::logInfo(QStringLiteral("Found %1 packages with updates available").arg(updatable.size()),
                       packageCatalogServiceLog);
    co_return updatable;
}

QCoro::Task<QList<PackageCatalogRecord>> PackageCatalogService::fetchCatalogMetadata() {
    const std::shared_ptr<PackageCatalogDatabase> database = m_database;
    QList<PackageCatalogRecord> records;
    qint64 failureCount = 0;
    PackageCatalogPage page =
        co_await database->records(activePackages(QStringLiteral("name"), metadataKeys));
    collectResults(page, records, failureCount);
    while (page.cursor) {
        page = co_await database->records(*page.cursor, metadataKeys, PackageCatalogQuery::maximumResults);
        collectResults(page, records, failureCount);
    }
    CommonKit::logInfo(QStringLiteral("Fetched %1 package metadata records from the catalogue (failures: %2)")
                           .arg(records.size())
                           .arg(failureCount),
                       packageCatalogServiceLog);
    co_return records;
}

QCoro::Task<std::optional<PackageCatalogRecord>> PackageCatalogService::fetchPackage(QString packageId) {
    const std::shared_ptr<PackageCatalogDatabase> database = m_database;
    const PackageCatalogPage page =
        co_await database->records({recordType, packageOfId(packageId), std::nullopt, std::nullopt, 1});
    if (page.entries.isEmpty())
        co_return std::nullopt;
    const auto& result = page.entries.front().result;
    if (const auto* error = std::get_if<PackageCatalogError>(&result))
        throw *error;
    co_return std::get<PackageCatalogRecord>(result);
}

} // namespace OrvoKeyboard
