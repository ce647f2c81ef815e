#include <CommonKit/LogKit.h>
#include <CommonKit/WorkerThread.h>
#include <Shared/Models/TranscriptionRecord.h>
#include <Shared/Persistence/ModelContext.h>
#include <Shared/Services/RetentionScanActor.h>

#include <QThreadPool>

namespace OrvoKeyboard {

namespace {

const CommonKit::LogCategory retentionScanActorLog{QStringLiteral("RetentionCleanup")};

} // namespace

RetentionScanActor::RetentionScanActor(std::shared_ptr<ModelContainer> container)
    : m_container(std::move(container)) {}

QCoro::Task<QList<PersistentIdentifier>> RetentionScanActor::expiredRecordIDs(QDateTime cutoff) const {
    const RetentionScanActor actor = *this;
    co_return co_await CommonKit::onWorkerThread(
        *QThreadPool::globalInstance(), [actor, cutoff] { return actor.expiredRecordIDsNow(cutoff); });
}

QList<PersistentIdentifier> RetentionScanActor::expiredRecordIDsNow(const QDateTime& cutoff) const {
    try {
        ModelContext context(m_container);
        return context.fetchIdentifiers<TranscriptionRecord>(
            {.predicate =
                 Predicate::compare(QStringLiteral("createdAt"), Predicate::Comparison::less, cutoff)});
    } catch (const std::exception& error) {
        CommonKit::logError(QStringLiteral("Failed retention scan: ") + QString::fromUtf8(error.what()),
                            retentionScanActorLog);
        return {};
    }
}

} // namespace OrvoKeyboard
