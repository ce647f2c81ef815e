#include <CommonKit/LogKit.h>
#include <CommonKit/PrivateFiles.h>
#include <CommonKit/UuidText.h>
#include <Shared/Security/FieldEncryptor.h>
#include <Shared/Services/HistoryDebugArtifactStore.h>
#include <Shared/Support/JsonFields.h>
#include <TessimarCore/Services/History/RecordingHistoryManager.h>

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <mutex>

namespace OrvoKeyboard::HistoryDebugArtifactStore {
namespace {

const CommonKit::LogCategory historyDebugArtifactStoreLog{QStringLiteral("HistoryDebugArtifact")};

struct OverrideState {
    std::mutex lock;
    std::optional<QString> folder;
};

OverrideState& overrideState() {
    static OverrideState state;
    return state;
}

QString upperId(const QUuid& id) {
    return CommonKit::uuidText(id);
}

} // namespace

void setOverrideBaseDirectory(std::optional<QString> folder) {
    std::lock_guard lock(overrideState().lock);
    overrideState().folder = std::move(folder);
}

std::optional<QString> overrideBaseDirectory() {
    std::lock_guard lock(overrideState().lock);
    return overrideState().folder;
}

std::optional<QString> artifactsDirectory() {
    auto base = overrideBaseDirectory();
    if (!base)
        base = TessimarCore::RecordingHistoryManager::shared().historyDirectory();
    if (!base)
        return std::nullopt;
    return *base + QStringLiteral("/DebugArtifacts");
}

std::optional<QString> fileURL(const QUuid& recordId) {
    const auto folder = artifactsDirectory();
    if (!folder)
        return std::nullopt;
    return *folder + QLatin1Char('/') + recordId.toString(QUuid::WithoutBraces).toLower() +
           QStringLiteral(".debug.json.enc");
}

bool write(const AlphaHistoryDebugArtifact& artifact) {
    if (!artifact.context && !artifact.promptDebug)
        return remove(artifact.recordId);
    const auto folder = artifactsDirectory();
    const auto file = fileURL(artifact.recordId);
    if (!folder || !file) {
        CommonKit::logWarning(QStringLiteral("History debug artifact storage unavailable"),
                              historyDebugArtifactStoreLog);
        return false;
    }
    const auto fail = [&](const QString& reason) {
        CommonKit::logError(QStringLiteral("Failed to write history debug artifact for ") +
                                upperId(artifact.recordId) + QStringLiteral(": ") + reason,
                            historyDebugArtifactStoreLog);
        return false;
    };
    if (!CommonKit::PrivateFiles::ensurePrivateDirectory(*folder))
        return fail(QStringLiteral("cannot create the artifacts folder"));
    std::optional<QString> encrypted;
    try {
        encrypted = FieldEncryptor::encrypt(QString::fromUtf8(JsonFields::serialize(artifact.toJson())));
    } catch (const std::exception& error) {
        return fail(QString::fromUtf8(error.what()));
    }
    if (!encrypted || encrypted->isEmpty()) {
        CommonKit::logError(QStringLiteral("History debug artifact encryption returned empty data"),
                            historyDebugArtifactStoreLog);
        return false;
    }
    QSaveFile output(*file);
    if (!output.open(QIODevice::WriteOnly))
        return fail(output.errorString());
    output.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    output.write(encrypted->toUtf8());
    if (!output.commit())
        return fail(output.errorString());
    CommonKit::PrivateFiles::restrictToOwner(*file);
    return true;
}

bool remove(const QUuid& recordId) {
    const auto file = fileURL(recordId);
    if (!file || !QFileInfo::exists(*file))
        return true;
    QFile existing(*file);
    if (existing.remove())
        return true;
    CommonKit::logWarning(QStringLiteral("Failed to delete history debug artifact for ") + upperId(recordId) +
                              QStringLiteral(": ") + existing.errorString(),
                          historyDebugArtifactStoreLog);
    return false;
}

} // namespace OrvoKeyboard::HistoryDebugArtifactStore
