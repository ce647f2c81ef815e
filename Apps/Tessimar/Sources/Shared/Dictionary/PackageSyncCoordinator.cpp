#include <Shared/Dictionary/PackageCatalogService.h>
#include <Shared/Dictionary/PackageSyncCoordinator.h>

namespace OrvoKeyboard {
namespace {

template <typename T, typename Signal>
void assign(PackageSyncCoordinator* owner, T& field, T value, Signal changed) {
    if (field == value)
        return;
    field = std::move(value);
    Q_EMIT(owner->*changed)();
}

} // namespace

PackageSyncCoordinator::PackageSyncCoordinator(QObject* parent)
    : QObject(parent) {}

PackageSyncCoordinator::~PackageSyncCoordinator() = default;

void PackageSyncCoordinator::setSyncing(bool value) {
    assign(this, m_isSyncing, value, &PackageSyncCoordinator::isSyncingChanged);
}

void PackageSyncCoordinator::setLastSyncDate(std::optional<QDateTime> value) {
    assign(this, m_lastSyncDate, std::move(value), &PackageSyncCoordinator::lastSyncDateChanged);
}

void PackageSyncCoordinator::setSyncError(std::optional<QString> value) {
    assign(this, m_syncError, std::move(value), &PackageSyncCoordinator::syncErrorChanged);
}

void PackageSyncCoordinator::setUpdatablePackageCount(qint64 value) {
    assign(this, m_updatablePackageCount, value, &PackageSyncCoordinator::updatablePackageCountChanged);
}

} // namespace OrvoKeyboard
