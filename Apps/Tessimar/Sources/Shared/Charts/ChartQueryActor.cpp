#include <CommonKit/WorkerThread.h>
#include <Shared/Charts/ChartQueryActor.h>
#include <Shared/Charts/HourlyUsageCalculator.h>
#include <Shared/Models/TranscriptionRecord.h>
#include <Shared/Persistence/ModelContext.h>

#include <QThreadPool>

namespace OrvoKeyboard {

namespace {

const QString createdAtAttribute = QStringLiteral("createdAt");

const QString modeAttribute = QStringLiteral("recordingMode");

Predicate countedDictation() {
    return Predicate::isNull(QStringLiteral("status")) &&
           (Predicate::isNull(modeAttribute) || Predicate::equal(modeAttribute, QStringLiteral("dictation")));
}

// The records the bars count: no status, and any mode but an edit. The calculator applies the same rule;
// leaving the others in the store spares reading them.
Predicate countedInTheBars() {
    return Predicate::isNull(QStringLiteral("status")) &&
           (Predicate::isNull(modeAttribute) ||
            Predicate::compare(modeAttribute, Predicate::Comparison::notEqual, QStringLiteral("edit")));
}

// The calculator reads no other field; the records never leave this thread and are never saved.
const QStringList countedFields{QStringLiteral("createdAt"), QStringLiteral("status"),
                                QStringLiteral("recordingMode"), QStringLiteral("duration"),
                                QStringLiteral("wordCount")};

std::vector<std::shared_ptr<TranscriptionRecord>> fetchOrNothing(ModelContext& context,
                                                                 const Predicate& predicate) {
    try {
        return context.fetchDetached<TranscriptionRecord>({.predicate = predicate}, countedFields);
    } catch (const std::exception&) {
        return {};
    }
}

} // namespace

ChartQueryActor::ChartQueryActor(std::shared_ptr<ModelContainer> container)
    : m_container(std::move(container)) {}

QCoro::Task<ChartQueryActor::ChartUpdate> ChartQueryActor::chartUpdate(QDateTime startOfDay,
                                                                       QDateTime endOfDay, QDateTime date,
                                                                       ChartCalendar calendar) const {
    const ChartQueryActor actor = *this;
    co_return co_await CommonKit::onWorkerThread(
        *QThreadPool::globalInstance(), [actor, startOfDay, endOfDay, date, calendar] {
            return actor.chartUpdateNow(startOfDay, endOfDay, date, calendar);
        });
}

QCoro::Task<qint64> ChartQueryActor::recentSpeakingMinutes(QDateTime cutoff, QDateTime now) const {
    const ChartQueryActor actor = *this;
    co_return co_await CommonKit::onWorkerThread(*QThreadPool::globalInstance(), [actor, cutoff, now] {
        return actor.recentSpeakingMinutesNow(cutoff, now);
    });
}

ChartQueryActor::ChartUpdate ChartQueryActor::chartUpdateNow(const QDateTime& startOfDay,
                                                             const QDateTime& endOfDay, const QDateTime& date,
                                                             const ChartCalendar& calendar) const {
    ModelContext context(m_container);
    const auto records = fetchOrNothing(
        context, Predicate::compare(createdAtAttribute, Predicate::Comparison::greaterOrEqual, startOfDay) &&
                     Predicate::compare(createdAtAttribute, Predicate::Comparison::less, endOfDay) &&
                     countedInTheBars());
    const HourlyUsageCalculator::ChartData data = HourlyUsageCalculator::chartData(records, date, calendar);
    return {data.hourly, data.totalSeconds, data.totalWords, hasDictationRecord(context, startOfDay),
            earliestDictationDate(context)};
}

qint64 ChartQueryActor::recentSpeakingMinutesNow(const QDateTime& cutoff, const QDateTime& now) const {
    ModelContext context(m_container);
    const auto records = fetchOrNothing(
        context, Predicate::compare(createdAtAttribute, Predicate::Comparison::greaterOrEqual, cutoff));
    return HourlyUsageCalculator::recentSpeakingMinutes(records, now);
}

bool ChartQueryActor::hasDictationRecord(ModelContext& context, const QDateTime& before) {
    FetchDescriptor<TranscriptionRecord> descriptor;
    descriptor.predicate =
        Predicate::compare(createdAtAttribute, Predicate::Comparison::less, before) && countedDictation();
    descriptor.fetchLimit = 1;
    try {
        return !context.fetchIdentifiers(descriptor).isEmpty();
    } catch (const std::exception&) {
        return false;
    }
}

std::optional<QDateTime> ChartQueryActor::earliestDictationDate(ModelContext& context) {
    FetchDescriptor<TranscriptionRecord> descriptor;
    descriptor.predicate = countedDictation();
    descriptor.sortBy = {{createdAtAttribute, true}};
    descriptor.fetchLimit = 1;
    try {
        const auto first = context.fetchDetached(descriptor, {createdAtAttribute});
        if (first.empty())
            return std::nullopt;
        return first.front()->createdAt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace OrvoKeyboard
