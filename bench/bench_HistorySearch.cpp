// The history search (case- and diacritic-insensitive containment over the plain edited, refined and failure
// texts) over 100,000 records, beside the case-insensitive orvo_contains over the same columns of the same
// store file.
#include "RecordStore.h"

#include <benchmark/benchmark.h>

using namespace OrvoKeyboard;

namespace {

constexpr int recordCount = 100000;

// Dictations as people make them: mostly plain English, some with accented words, a few edited or failed.
const QStringList sentences{
    QStringLiteral("Please send the quarterly report to the whole team before Friday afternoon."),
    QStringLiteral("Let's meet at the café near the station at noon and go over the résumé together."),
    QStringLiteral("Remind me to call the dentist tomorrow morning about the appointment."),
    QStringLiteral("The naïve approach works for small inputs but falls over on the full data set."),
    QStringLiteral("git commit with the message fix the flaky upload test on slow machines"),
    QStringLiteral("Über den Dächern der Stadt war es still, nur die Straßenbahn fuhr vorbei."),
    QStringLiteral("Thanks for the quick reply, I will have a look at the draft tonight."),
    QStringLiteral("Añade leche, pan y café a la lista de la compra para mañana."),
};

std::shared_ptr<TranscriptionRecord> dictation(int i) {
    const QString sentence = sentences[i % sentences.size()];
    auto record = std::make_shared<TranscriptionRecord>(
        QUuid::createUuid(), QStringLiteral("enc1:not-searched"), sentence, QStringLiteral("Direct"),
        QStringLiteral("en"), 4.2, QStringLiteral("dictation"), std::nullopt);
    if (i % 10 == 0)
        record->editedText = sentence + QStringLiteral(" Edited by hand.");
    if (i % 25 == 0) {
        record->status = QStringLiteral("error");
        record->errorReason = QStringLiteral("error.networkTimeout");
    }
    return record;
}

RecordStore& store() {
    static RecordStore shared(recordCount, dictation);
    return shared;
}

const QStringList fields{QStringLiteral("editedText"), QStringLiteral("refinedText"),
                         QStringLiteral("errorReason")};

void run(benchmark::State& state, const Predicate& predicate) {
    ModelContext context(store().container);
    FetchDescriptor<TranscriptionRecord> descriptor;
    descriptor.predicate = predicate;
    qint64 matches = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(matches = context.fetchCount(descriptor));
    state.counters["matches"] = double(matches);
}

void BM_HistorySearch(benchmark::State& state) {
    run(state, TranscriptionRecord::historySearchPredicate(QStringLiteral("CAFÉ")));
}
BENCHMARK(BM_HistorySearch)->Unit(benchmark::kMillisecond);

// The reference: orvo_contains over the same three columns.
void BM_OrvoContainsSameColumns(benchmark::State& state) {
    const QString text = QStringLiteral("CAFÉ");
    run(state, Predicate::contains(fields[0], text) || Predicate::contains(fields[1], text) ||
                   Predicate::contains(fields[2], text));
}
BENCHMARK(BM_OrvoContainsSameColumns)->Unit(benchmark::kMillisecond);

void BM_FoldedContainsRefinedText(benchmark::State& state) {
    run(state, Predicate::containsIgnoringCaseAndDiacritics(fields[1], QStringLiteral("CAFÉ")));
}
BENCHMARK(BM_FoldedContainsRefinedText)->Unit(benchmark::kMillisecond);

// The reference: orvo_contains over the same column.
void BM_OrvoContainsRefinedText(benchmark::State& state) {
    run(state, Predicate::contains(fields[1], QStringLiteral("CAFÉ")));
}
BENCHMARK(BM_OrvoContainsRefinedText)->Unit(benchmark::kMillisecond);

} // namespace
