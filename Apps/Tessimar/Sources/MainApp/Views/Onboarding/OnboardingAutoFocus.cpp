#include <CommonKit/Sleep.h>

#include <MainApp/Views/Onboarding/OnboardingAutoFocus.h>

namespace OrvoKeyboard {

namespace {

bool isEditable(const QQuickItem* item, const char* type) {
    return item->inherits(type) && !item->property("readOnly").toBool();
}

bool isTextView(const QQuickItem* item) {
    return isEditable(item, "QQuickTextEdit");
}

bool isFocusable(const QQuickItem* item) {
    return isTextView(item) || isEditable(item, "QQuickTextInput");
}

QQuickItem* firstFocusable(QQuickItem* item, const QQuickItem* skip) {
    if (item != skip && isFocusable(item))
        return item;
    for (QQuickItem* child : item->childItems())
        if (QQuickItem* found = firstFocusable(child, skip))
            return found;
    return nullptr;
}

} // namespace

OnboardingAutoFocus::OnboardingAutoFocus(QObject* parent)
    : OnboardingAutoFocus(Sleep(), parent) {}

OnboardingAutoFocus::OnboardingAutoFocus(Sleep sleep, QObject* parent)
    : QObject(parent)
    , m_sleep(sleep ? std::move(sleep) : Sleep(CommonKit::sleepFor)) {}

OnboardingAutoFocus::~OnboardingAutoFocus() {
    cancelFocus();
}

void OnboardingAutoFocus::setItem(QQuickItem* item) {
    if (item == m_item)
        return;
    m_item = item;
    Q_EMIT itemChanged();
}

void OnboardingAutoFocus::setSelectAllOnFocus(bool selectAll) {
    if (selectAll == m_selectAllOnFocus)
        return;
    m_selectAllOnFocus = selectAll;
    Q_EMIT selectAllOnFocusChanged();
}

void OnboardingAutoFocus::setFocused(bool focused) {
    if (focused == m_isFocused)
        return;
    m_isFocused = focused;
    Q_EMIT isFocusedChanged();
    if (!focused)
        cancelFocus();
}

QQuickItem* OnboardingAutoFocus::resolve(QQuickItem* from) {
    // The item's own subtree first, then each ancestor's, so the control nearest to it is found.
    for (QQuickItem* root = from; root; root = root->parentItem())
        if (QQuickItem* found = firstFocusable(root, nullptr))
            return found;
    return nullptr;
}

bool OnboardingAutoFocus::isFirstResponder() const {
    return m_target && m_target->window() && m_target->hasActiveFocus();
}

bool OnboardingAutoFocus::selectAllText() {
    if (!m_target || !isTextView(m_target) || m_target->property("text").toString().isEmpty())
        return false;
    QMetaObject::invokeMethod(m_target, "selectAll");
    return true;
}

bool OnboardingAutoFocus::attemptFocus() {
    if (m_item)
        if (QQuickItem* found = resolve(m_item))
            m_target = found;
    const auto succeed = [this] { return m_selectAllOnFocus ? selectAllText() : true; };
    if (isFirstResponder())
        return succeed();
    if (m_target && m_target->window()) {
        m_target->forceActiveFocus(Qt::OtherFocusReason);
        if (m_target->hasActiveFocus()) {
            setFocused(true);
            return succeed();
        }
    }
    if (!m_isFocused)
        setFocused(true);
    return isFirstResponder() ? succeed() : false;
}

void OnboardingAutoFocus::requestFocus() {
    cancelFocus();
    m_focusTask =
        CommonKit::launch(this, [this](CommonKit::CancellationToken token) { return runRequest(token); });
}

void OnboardingAutoFocus::cancelFocus() {
    if (m_focusTask)
        m_focusTask->cancel();
    m_focusTask.reset();
}

void OnboardingAutoFocus::componentComplete() {
    requestFocus();
}

QCoro::Task<> OnboardingAutoFocus::runRequest(CommonKit::CancellationToken token) {
    for (const std::chrono::milliseconds delay : attemptDelays) {
        if (delay.count() > 0) {
            try {
                co_await m_sleep(delay, token);
            } catch (const CommonKit::CancelledError&) {
            }
        }
        // The object cancels its request when it goes, so `this` is alive unless the token says so.
        if (token.isCancelled())
            co_return;
        const bool succeeded = attemptFocus();
        Q_EMIT attempted(succeeded);
        if (succeeded) {
            cancelFocus();
            co_return;
        }
    }
}

} // namespace OrvoKeyboard
