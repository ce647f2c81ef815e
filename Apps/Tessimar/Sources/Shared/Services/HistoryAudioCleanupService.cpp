#include <CommonKit/LogKit.h>
#include <Shared/Models/TranscriptionRecord.h>
#include <Shared/Persistence/ModelContext.h>
#include <Shared/Security/FieldEncryptor.h>
#include <Shared/Services/HistoryAudioCleanupService.h>
#include <TessimarCore/Services/History/RecordingHistoryManager.h>

#include <QStringList>

namespace OrvoKeyboard {
namespace {

const CommonKit::LogCategory category{QStringLiteral("HistoryAudioCleanup")};

} // namespace

bool HistoryAudioCleanupService::attachAudio(const TessimarCore::TranscriptionAudioAttachment& attachment,
                                             const QUuid& recordID, ModelContext& context) {
    FetchDescriptor<TranscriptionRecord> byID;
    byID.predicate = Predicate::equal(QStringLiteral("id"), recordID);
    const auto records = context.fetch(byID);
    if (records.empty()) {
        CommonKit::logWarning(QStringLiteral("Skipped audio backfill because history record ") +
                                  recordID.toString(QUuid::WithoutBraces).toUpper() +
                                  QStringLiteral(" no longer exists"),
                              category);
        return false;
    }
    TranscriptionRecord& record = *records.front();
    if (record.audioFilename)
        return false;
    // Encrypt both before touching the record, so a failure leaves it as it was.
    const auto filename = FieldEncryptor::encrypt(attachment.file.filename);
    const auto fileType = FieldEncryptor::encrypt(normalizedAudioFileType(attachment.fileType));
    const auto previousFileSize = record.audioFileSize;
    const auto previousFileType = record.audioFileType;
    record.audioFilename = filename;
    record.audioFileSize = attachment.file.fileSize;
    record.audioFileType = fileType;
    try {
        context.save();
    } catch (...) {
        // The session's context saves again later: a failed attachment must not ride along with it.
        record.audioFilename.reset();
        record.audioFileSize = previousFileSize;
        record.audioFileType = previousFileType;
        throw;
    }
    return true;
}

QString HistoryAudioCleanupService::normalizedAudioFileType(const std::optional<QString>& type) {
    if (!type || type->isEmpty())
        return TessimarCore::RecordingHistoryManager::defaultAudioExtension;
    const QStringList pieces = type->split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return pieces.isEmpty() ? *type : pieces.last();
}

} // namespace OrvoKeyboard
