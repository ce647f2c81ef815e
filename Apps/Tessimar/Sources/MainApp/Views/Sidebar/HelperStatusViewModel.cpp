#include <CommonKit/Sleep.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/InterProcess/RunningHelperProcesses.h>
#include <Shared/Support/LocalNotificationCenter.h>

#include <MainApp/Services/HelperPresence.h>
#include <MainApp/Views/Sidebar/HelperStatusViewModel.h>

namespace OrvoKeyboard {

namespace {

std::function<bool()> helperRunsOf(const HelperStatusViewModel::Collaborators& collaborators) {
    if (collaborators.helperRuns)
        return collaborators.helperRuns;
    if (HelperPresence* presence = collaborators.presence)
        return [presence = QPointer<HelperPresence>(presence)] { return presence && presence->helperRuns(); };
    return [] { return !RunningHelperProcesses().list().empty(); };
}

} // namespace

HelperStatusViewModel::HelperStatusViewModel(Collaborators collaborators, QObject* parent)
    : QObject(parent)
    , m_mode(collaborators.mode.value_or(AppRuntime::mode()))
    , m_helperRuns(helperRunsOf(collaborators))
    , m_sleep(collaborators.sleep ? std::move(collaborators.sleep) : Sleep(&CommonKit::sleepFor))
    , m_localCenter(collaborators.localCenter ? *collaborators.localCenter
                                              : LocalNotificationCenter::shared()) {
    // Looking only while shown, and no more once a look found the helper, would miss a helper that ends
    // while the row is hidden: the row follows the presence for as long as it exists.
    if (collaborators.presence && !isPreview())
        connect(collaborators.presence, &HelperPresence::changed, this,
                &HelperStatusViewModel::checkHelperStatus);
}

HelperStatusViewModel::~HelperStatusViewModel() {
    if (m_poll)
        m_poll->cancel();
}

void HelperStatusViewModel::setOnScreen(bool onScreen) {
    changeRow([this, onScreen] { m_onScreen = onScreen; });
}

void HelperStatusViewModel::checkHelperStatus() {
    const bool runs = m_helperRuns();
    changeRow([this, runs] {
        if (runs == m_isRunning)
            return;
        m_isRunning = runs;
        Q_EMIT isRunningChanged();
    });
}

// The row's appear and disappear actions run as its visibility changes, whatever changed it.
void HelperStatusViewModel::changeRow(const std::function<void()>& change) {
    const bool wasShown = isRowShown();
    change();
    if (isRowShown() == wasShown)
        return;
    Q_EMIT isRowShownChanged();
    if (isRowShown())
        rowAppeared();
    else
        rowDisappeared();
}

void HelperStatusViewModel::rowAppeared() {
    if (isPreview())
        return;
    checkHelperStatus();
    if (!isRowShown() || m_poll)
        return;
    m_poll = CommonKit::launch(this, [this](CommonKit::CancellationToken token) { return poll(token); });
}

void HelperStatusViewModel::rowDisappeared() {
    if (!m_poll)
        return;
    m_poll->cancel();
    m_poll.reset();
}

QCoro::Task<> HelperStatusViewModel::poll(CommonKit::CancellationToken token) {
    const QPointer<HelperStatusViewModel> self(this);
    while (!token.isCancelled()) {
        co_await m_sleep(pollInterval, token);
        if (!self || token.isCancelled())
            co_return;
        checkHelperStatus();
    }
}

void HelperStatusViewModel::launchHelper() {
    if (isPreview())
        return;
    m_localCenter.post(AppConfig::launchHelperNotification());
    CommonKit::launch(this, [this](CommonKit::CancellationToken token) -> QCoro::Task<> {
        const QPointer<HelperStatusViewModel> self(this);
        co_await m_sleep(launchCheckDelay, token);
        if (self)
            self->checkHelperStatus();
    });
}

} // namespace OrvoKeyboard
