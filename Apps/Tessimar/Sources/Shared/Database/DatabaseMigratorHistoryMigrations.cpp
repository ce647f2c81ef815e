#include <CommonKit/LogKit.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/Database/DatabaseMigrator.h>
#include <Shared/Database/HistoryMetadataMigrationError.h>
#include <Shared/Models/AlphaHistoryDebugArtifact.h>
#include <Shared/Models/HistoryRecordingMode.h>
#include <Shared/Models/TranscriptionRecord.h>
#include <Shared/Persistence/ModelContext.h>
#include <Shared/Security/FieldEncryptor.h>
#include <Shared/Services/HistoryDebugArtifactStore.h>
#include <Shared/Support/JsonFields.h>

#include <functional>

// The two steps that rewrite the history records older releases wrote: field encryption and the
// minimisation of the legacy metadata blobs.

namespace OrvoKeyboard {
namespace {

const CommonKit::LogCategory databaseMigratorHistoryMigrationsLog{QStringLiteral("DatabaseMigration")};

struct WalkMessages {
    QString empty;
    QString failure;
};

// Visits every record in batches of 100, saving after each batch (into the caller's transaction, if any).
// `process` changes one record and may throw, which ends the walk without saving the current batch.
// Returns whether the walk completed.
bool walkRecords(ModelContext& context, const WalkMessages& messages,
                 const std::function<QString(qint64)>& startMessage,
                 const std::function<void(TranscriptionRecord&)>& process,
                 const std::function<QString(qint64)>& done) {
    try {
        const qint64 count = context.fetchCount<TranscriptionRecord>();
        if (count < 1) {
            CommonKit::logInfo(messages.empty, databaseMigratorHistoryMigrationsLog);
            return true;
        }
        CommonKit::logInfo(startMessage(count), databaseMigratorHistoryMigrationsLog);
        FetchDescriptor<TranscriptionRecord> batch;
        batch.fetchLimit = DatabaseMigrator::historyBatchSize;
        for (;;) {
            const auto records = context.fetch(batch);
            if (records.empty())
                break;
            for (const auto& record : records)
                process(*record);
            context.save();
            batch.afterIdentifier = context.persistentIdentifier(records.back().get());
        }
        CommonKit::logInfo(done(count), databaseMigratorHistoryMigrationsLog);
        return true;
    } catch (const std::exception& error) {
        CommonKit::logError(messages.failure + QString::fromUtf8(error.what()),
                            databaseMigratorHistoryMigrationsLog);
        return false;
    }
}

bool isEncrypted(const std::optional<QString>& value) {
    return value && value->startsWith(FieldEncryptor::prefix);
}

bool isPresentAndNotEmpty(const std::optional<QString>& value) {
    return value && !value->isEmpty();
}

// Encrypts the six fields that schema 1 kept in the clear. Returns whether one of them was.
bool sealLegacyFields(TranscriptionRecord& record) {
    bool touched = false;
    for (std::optional<QString>* field : {&record.context, &record.processingMeta, &record.audioFilename,
                                          &record.audioFileType, &record.asrProvider, &record.refineModel}) {
        if (!*field || isEncrypted(*field))
            continue;
        *field = FieldEncryptor::encrypt(*field);
        touched = true;
    }
    return touched;
}

} // namespace

bool DatabaseMigrator::performHistoryMetadataMinimizationMigration(ModelContext& store, bool sealLegacy) {
    qint64 updated = 0;
    qint64 artifacts = 0;
    qint64 skipped = 0;
    qint64 sealed = 0;
    const bool alpha = AppConfig::variant() == QLatin1String("alpha");
    const auto minimise = [&](TranscriptionRecord& record) {
        const std::optional<ProcessingMeta> meta = record.decodedProcessingMeta();
        const std::optional<DictationContext> context = record.decodedContext();
        // A blob that cannot be read stays with its record, untouched, for a later version to read;
        // it must not hold back every other record and migration. A keyring that cannot answer now
        // (locked, unreachable) is no such blob: hasKey() throws, the step ends and the next start
        // tries again, rather than leaving every sealed record behind for good.
        for (const auto& [field, stored, readable] :
             {std::tuple{"context", record.context, context.has_value()},
              std::tuple{"processingMeta", record.processingMeta, meta.has_value()}}) {
            if (isPresentAndNotEmpty(stored) && !readable) {
                if (isEncrypted(stored))
                    FieldEncryptor::hasKey();
                const auto error =
                    HistoryMetadataMigrationError::unreadableLegacyBlob(QLatin1String(field), record.id);
                CommonKit::logWarning(QStringLiteral("Leaving history record unchanged: ") +
                                          error.errorDescription(),
                                      databaseMigratorHistoryMigrationsLog);
                ++skipped;
                return;
            }
        }
        bool changed = backfillRefinedTextIfNeeded(record);
        if (!record.text.startsWith(FieldEncryptor::prefix)) {
            record.text = FieldEncryptor::encrypt(record.text).value_or(QString());
            changed = true;
        }
        if (!isPresentAndNotEmpty(record.recordingMode)) {
            record.recordingMode =
                HistoryRecordingModes::rawValue(HistoryRecordingModes::infer(meta, context));
            changed = true;
        }
        if (!isPresentAndNotEmpty(record.targetTranslationLanguage)) {
            const auto target = TranscriptionRecord::normalizedTargetTranslationLanguage(
                meta ? meta->refineTranslationLanguage : std::nullopt);
            if (target != record.targetTranslationLanguage) {
                record.targetTranslationLanguage = target;
                changed = true;
            }
        }
        if (alpha && !isPresentAndNotEmpty(record.alphaDebugSummary) && meta && meta->alphaDebugSummary()) {
            record.setAlphaDebugSummary(meta);
            changed = true;
        }
        if (backfillAlphaHistoryDebugArtifactIfNeeded(record, context, meta)) {
            changed = true;
            ++artifacts;
        }
        if (record.context) {
            record.context.reset();
            changed = true;
        }
        if (record.processingMeta) {
            record.processingMeta.reset();
            changed = true;
        }
        if (changed)
            ++updated;
    };
    return walkRecords(
        store,
        {QStringLiteral("No history records to minimize"),
         QStringLiteral("History metadata migration failed: ")},
        [sealLegacy](qint64 count) {
            return QStringLiteral("Minimizing history metadata on %1 records (batch size: %2%3)")
                .arg(count)
                .arg(historyBatchSize)
                .arg(sealLegacy ? QStringLiteral(", plain fields encrypted") : QString());
        },
        [&](TranscriptionRecord& record) {
            // What stays of a plain record is sealed after the minimisation read its blobs, which spares
            // sealing blobs only to open and drop them; a blob left unreadable is sealed as it stands.
            minimise(record);
            if (sealLegacy && sealLegacyFields(record))
                ++sealed;
        },
        [&](qint64 count) {
            QString message =
                QStringLiteral("History metadata migration complete: %1/%2 records updated, %3 Alpha "
                               "sidecars preserved")
                    .arg(updated)
                    .arg(count)
                    .arg(artifacts);
            if (sealLegacy)
                message += QStringLiteral(", %1 records with plain fields encrypted").arg(sealed);
            if (skipped > 0)
                message += QStringLiteral(", %1 records with unreadable legacy metadata left unchanged")
                               .arg(skipped);
            return message;
        });
}

bool DatabaseMigrator::backfillRefinedTextIfNeeded(TranscriptionRecord& record) {
    if (record.status)
        return false;
    if (isPresentAndNotEmpty(record.refinedText))
        return false;
    const QString text = record.decryptedText();
    if (text.trimmed().isEmpty())
        return false;
    record.refinedText = text;
    return true;
}

bool DatabaseMigrator::backfillAlphaHistoryDebugArtifactIfNeeded(
    const TranscriptionRecord& record, const std::optional<DictationContext>& legacyContext,
    const std::optional<ProcessingMeta>& legacyMeta) {
    if (AppConfig::variant() != QLatin1String("alpha") || !legacyContext)
        return false;
    const AlphaHistoryDebugArtifact artifact{
        record.id, record.createdAt, legacyContext,
        AlphaPromptDebugSnapshot::makeLegacyBackfillSnapshot(*legacyContext, legacyMeta)};
    if (!HistoryDebugArtifactStore::write(artifact))
        throw HistoryMetadataMigrationError::alphaArtifactWriteFailed(record.id);
    return true;
}

} // namespace OrvoKeyboard
