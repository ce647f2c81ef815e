#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

namespace OrvoKeyboard {

class AppUpdater;

// The screen that replaces the window while the running version is below the minimum: its two ways out,
// a user's update check and the download page of the interface language. It has no way to skip; it goes
// when the version status changes. Main thread only.
class ForceUpdateViewModel : public QObject {
    Q_OBJECT

public:
    // `updater` may be none (the update button then does nothing).
    explicit ForceUpdateViewModel(AppUpdater* updater, QObject* parent = nullptr);

    // A user-initiated check; presses while one waits add nothing, and outside the live mode the updater
    // does nothing. A build without a feed opens the download page instead, as the screen's link does.
    Q_INVOKABLE void update();
    Q_INVOKABLE void openDownloadPage();
    // The text of a localisation key in the interface language.
    Q_INVOKABLE QString text(const QString& key) const;

private:
    QPointer<AppUpdater> m_updater;
};

} // namespace OrvoKeyboard
