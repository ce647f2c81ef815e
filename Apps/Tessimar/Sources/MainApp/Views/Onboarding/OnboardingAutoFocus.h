#pragma once

#include <CommonKit/CancellationToken.h>
#include <CommonKit/TaskLauncher.h>

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QQuickItem>

#include <array>
#include <chrono>
#include <functional>
#include <optional>

namespace OrvoKeyboard {

// Gives a practice screen's text area the keyboard focus as soon as the screen is shown, without a click,
// so the helper's dictation lands in it. It finds the first editable text control (a TextEdit, whose
// text can be selected, or a TextInput) in `item`'s subtree, then in its ancestors' subtrees, depth-first
// and pre-order; then tries to give it the active focus at once, 0.12 s later and a further 0.4 s later,
// stopping at the first success. With `selectAllOnFocus` an attempt also selects the whole text, and
// succeeds only for a TextEdit that holds text. The step's focus flag `isFocused` is set by an attempt;
// its turning false, and the object's end, cancel the attempts left. The request starts when the object is
// complete in QML, or with requestFocus(). Main thread only. QML type OnboardingAutoFocus.
class OnboardingAutoFocus : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QQuickItem* item READ item WRITE setItem NOTIFY itemChanged)
    Q_PROPERTY(
        bool selectAllOnFocus READ selectAllOnFocus WRITE setSelectAllOnFocus NOTIFY selectAllOnFocusChanged)
    Q_PROPERTY(bool isFocused READ isFocused WRITE setFocused NOTIFY isFocusedChanged)

public:
    // Waits; throws CancelledError when `token` is cancelled.
    using Sleep = std::function<QCoro::Task<>(std::chrono::milliseconds, CommonKit::CancellationToken)>;

    static constexpr std::array<std::chrono::milliseconds, 3> attemptDelays{
        std::chrono::milliseconds(0), std::chrono::milliseconds(120), std::chrono::milliseconds(400)};

    explicit OnboardingAutoFocus(QObject* parent = nullptr);
    // `sleep` waits between attempts (default CommonKit::sleepFor).
    explicit OnboardingAutoFocus(Sleep sleep, QObject* parent = nullptr);
    ~OnboardingAutoFocus() override;

    QQuickItem* item() const { return m_item; }
    void setItem(QQuickItem* item);
    bool selectAllOnFocus() const { return m_selectAllOnFocus; }
    void setSelectAllOnFocus(bool selectAll);
    bool isFocused() const { return m_isFocused; }
    void setFocused(bool focused);

    // The control found last; nothing when none was found or it has gone.
    QQuickItem* target() const { return m_target; }
    bool isRequestPending() const { return m_focusTask.has_value(); }

    // The first editable text control from `from` outwards; nothing when there is none.
    static QQuickItem* resolve(QQuickItem* from);
    // The target holds the active focus.
    bool isFirstResponder() const;
    // Selects the whole text of a TextEdit that holds text; false (changing nothing) otherwise.
    bool selectAllText();
    // One try; true on success.
    bool attemptFocus();

    Q_INVOKABLE void requestFocus();
    Q_INVOKABLE void cancelFocus();

    void classBegin() override {}
    void componentComplete() override;

Q_SIGNALS:
    void itemChanged();
    void selectAllOnFocusChanged();
    void isFocusedChanged();
    // After each try, with its outcome.
    void attempted(bool succeeded);

private:
    QCoro::Task<> runRequest(CommonKit::CancellationToken token);

    Sleep m_sleep;
    QPointer<QQuickItem> m_item;
    QPointer<QQuickItem> m_target;
    bool m_selectAllOnFocus = false;
    bool m_isFocused = false;
    std::optional<CommonKit::TaskHandle> m_focusTask;
};

} // namespace OrvoKeyboard
