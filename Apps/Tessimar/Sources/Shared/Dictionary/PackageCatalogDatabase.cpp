#include <Shared/Dictionary/PackageCatalogDatabase.h>

namespace OrvoKeyboard {
namespace {

class UnavailablePackageCatalogDatabase final : public PackageCatalogDatabase {
public:
    QCoro::Task<PackageCatalogPage> records(PackageCatalogQuery) override {
        throw PackageCatalogError(PackageCatalogError::Code::unavailable);
        co_return {};
    }
    QCoro::Task<PackageCatalogPage> records(QByteArray, std::optional<QStringList>, int) override {
        throw PackageCatalogError(PackageCatalogError::Code::unavailable);
        co_return {};
    }
};

} // namespace

std::shared_ptr<PackageCatalogDatabase> PackageCatalogDatabase::unavailable() {
    return std::make_shared<UnavailablePackageCatalogDatabase>();
}

} // namespace OrvoKeyboard
