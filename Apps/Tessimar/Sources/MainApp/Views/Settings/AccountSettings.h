#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

namespace AnalyticsKit {
class Analytics;
}
namespace CommonAuth {
class AccountClient;
}

namespace OrvoKeyboard {

class InterProcessChannel;

// The signed-in account on the settings page: its address, the sign-out behind a confirmation and the
// account's deletion behind another. Either one, when it succeeds, forgets the analytics and crash-report
// identities of this program and then tells the helper to forget its own. A deletion runs to its end
// though the page goes meanwhile; only its error is the page's. A preview signs out and deletes nothing.
// Main thread only.
class AccountSettings : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString email READ email NOTIFY accountChanged)
    Q_PROPERTY(bool isLoggedIn READ isLoggedIn NOTIFY accountChanged)
    Q_PROPERTY(bool isProcessing READ isProcessing NOTIFY accountChanged)
    Q_PROPERTY(bool showLogoutAlert READ showLogoutAlert NOTIFY alertsChanged)
    // Empty while no sign-out failed.
    Q_PROPERTY(QString logoutError READ logoutErrorText NOTIFY alertsChanged)
    Q_PROPERTY(bool showDeleteConfirmation READ showDeleteConfirmation NOTIFY alertsChanged)
    Q_PROPERTY(QString deleteError READ deleteErrorText NOTIFY alertsChanged)

public:
    static inline const QString resetAnalyticsIdentityCommand = QStringLiteral("resetAnalyticsIdentity");

    struct Collaborators {
        // The program's account client.
        CommonAuth::AccountClient* account = nullptr;
        // Default: Analytics::shared().
        AnalyticsKit::Analytics* analytics = nullptr;
        // Default: CrashReporter::shared().clearIdentity().
        std::function<void()> clearCrashIdentity;
        // Where the reset goes to the helper; none: nowhere.
        InterProcessChannel* channel = nullptr;
        bool isPreview = false;
    };

    explicit AccountSettings(Collaborators collaborators, QObject* parent = nullptr);

    // The account's address; "—" without one.
    QString email() const;
    bool isLoggedIn() const;
    bool isProcessing() const;
    bool showLogoutAlert() const { return m_showLogoutAlert; }
    const std::optional<QString>& logoutError() const { return m_logoutError; }
    bool showDeleteConfirmation() const { return m_showDeleteConfirmation; }
    const std::optional<QString>& deleteError() const { return m_deleteError; }

    Q_INVOKABLE void requestLogout();
    Q_INVOKABLE void cancelLogout();
    // The confirmation's sign-out; it starts on the next turn of the event loop.
    Q_INVOKABLE void confirmLogout();
    Q_INVOKABLE void dismissLogoutError();
    // Ignored while a request of the account runs.
    Q_INVOKABLE void requestDeleteAccount();
    Q_INVOKABLE void cancelDeleteAccount();
    // The confirmation's deletion; it starts on the next turn of the event loop.
    Q_INVOKABLE void confirmDeleteAccount();
    Q_INVOKABLE void dismissDeleteError();

Q_SIGNALS:
    void accountChanged();
    void alertsChanged();

private:
    // What a sign-out or a deletion that succeeded forgets, in this order.
    struct Reset {
        QPointer<AnalyticsKit::Analytics> analytics;
        std::function<void()> clearCrashIdentity;
        QPointer<InterProcessChannel> channel;
        void operator()() const;
    };

    // The sign-out, its keyring work off the main thread; a page gone meanwhile is left alone.
    static QCoro::Task<> performLogout(QPointer<CommonAuth::AccountClient> account, Reset reset,
                                       QPointer<AccountSettings> page);
    static QCoro::Task<> performDeleteAccount(QPointer<CommonAuth::AccountClient> account, Reset reset,
                                              QPointer<AccountSettings> page);
    QString logoutErrorText() const { return m_logoutError.value_or(QString()); }
    QString deleteErrorText() const { return m_deleteError.value_or(QString()); }
    void setDeleteError(std::optional<QString> error);

    QPointer<CommonAuth::AccountClient> m_account;
    Reset m_reset;
    bool m_isPreview;
    bool m_showLogoutAlert = false;
    std::optional<QString> m_logoutError;
    bool m_showDeleteConfirmation = false;
    std::optional<QString> m_deleteError;
};

} // namespace OrvoKeyboard
