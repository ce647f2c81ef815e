#include <CommonKit/LogKit.h>
#include <Shared/OutputMute/OutputMuteRecoveryJournal.h>
#include <Shared/OutputMute/ProtectedRecordingOutputMuteWorker.h>

#include <QFileInfo>

#include <MainApp/Services/OrphanedOutputRecovery.h>

namespace OrvoKeyboard {

namespace {

const CommonKit::LogCategory orphanedOutputRecoveryLog{QStringLiteral("MainApp")};

using OrvoKeyboardHelper::OutputMuteRecoveryJournal;
using OrvoKeyboardHelper::RecordingOutputRecoveryStatus;

bool defaultJournalHoldsNothing() {
    try {
        const QString folder = OutputMuteRecoveryJournal::defaultDirectory();
        return !QFileInfo::exists(folder) || OutputMuteRecoveryJournal(folder).holdsNothing();
    } catch (const std::exception&) {
        // No per-user data folder: no journal, so nothing was ever muted with one.
        return true;
    }
}

} // namespace

OrphanedOutputRecovery::OrphanedOutputRecovery(Collaborators collaborators, QObject* parent)
    : QObject(parent)
    , m_makeWorker(collaborators.makeWorker
                       ? std::move(collaborators.makeWorker)
                       : std::function<std::shared_ptr<Worker>()>([] {
                             return OrvoKeyboardHelper::ProtectedRecordingOutputMuteWorker::makeDefault();
                         }))
    , m_journalHoldsNothing(collaborators.journalHoldsNothing
                                ? std::move(collaborators.journalHoldsNothing)
                                : std::function<bool()>(defaultJournalHoldsNothing)) {}

OrphanedOutputRecovery::~OrphanedOutputRecovery() {
    if (m_pass)
        m_pass->cancel();
}

void OrphanedOutputRecovery::recover() {
    // The helper that was to take over has gone again.
    m_handOverAfterPass = false;
    if (m_pass || (!m_worker && m_journalHoldsNothing()))
        return;
    CommonKit::logWarning(
        QStringLiteral("No helper watches the outputs: restoring the output a helper left muted"),
        orphanedOutputRecoveryLog);
    if (!m_worker)
        m_worker = m_makeWorker();
    m_pass = CommonKit::launch(this, [this](CommonKit::CancellationToken) { return pass(); });
}

QCoro::Task<> OrphanedOutputRecovery::pass() {
    const QPointer<OrphanedOutputRecovery> self(this);
    // Held by the pass: the worker outlives it even when this object goes first.
    const std::shared_ptr<Worker> worker = m_worker;
    const RecordingOutputRecoveryStatus status = co_await worker->recoverForStartUp();
    if (!self)
        co_return;
    m_pass.reset();
    // An output the journal still owes may be one that is unplugged now: the status the popover would
    // offer is none, but the worker watches for its return.
    if (status == RecordingOutputRecoveryStatus::none && m_journalHoldsNothing()) {
        CommonKit::logInfo(QStringLiteral("Output recovery of the main program gave everything back"),
                           orphanedOutputRecoveryLog);
        // Nothing is left to watch.
        m_worker.reset();
    } else
        CommonKit::logWarning(
            QStringLiteral("Output recovery of the main program left outputs owed (status: ") +
                logName(status) + QLatin1Char(')'),
            orphanedOutputRecoveryLog);
    if (std::exchange(m_handOverAfterPass, false))
        handOver();
    Q_EMIT recovered(status);
}

void OrphanedOutputRecovery::handOver() {
    if (m_pass) {
        m_handOverAfterPass = true;
        return;
    }
    if (!m_worker)
        return;
    CommonKit::logInfo(QStringLiteral("A helper takes the output recovery over"), orphanedOutputRecoveryLog);
    m_worker.reset();
}

} // namespace OrvoKeyboard
