#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>

#include <optional>

namespace OrvoKeyboard {

// Updates of the dictionary's term packages, as the main program's pages observe them. For now it stays
// idle: not syncing, never synced, no error, nothing to update, no catalogue. Main thread only.
class PackageSyncCoordinator : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isSyncing READ isSyncing CONSTANT)
    Q_PROPERTY(int updatablePackageCount READ updatablePackageCount CONSTANT)

public:
    using QObject::QObject;

    bool isSyncing() const { return false; }
    std::optional<QDateTime> lastSyncDate() const { return std::nullopt; }
    std::optional<QString> syncError() const { return std::nullopt; }
    int updatablePackageCount() const { return 0; }
};

} // namespace OrvoKeyboard
