#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

namespace OrvoKeyboard {

// What the update check window shows: the check running, the program up to date, a newer version with
// the download page to get it from (the package manager installs it), why the check failed, or, for a
// build that names no feed, that updates come from the package manager (and the download page).
class UpdateCheckViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(Phase phase READ phase NOTIFY changed)
    Q_PROPERTY(bool checking READ isChecking NOTIFY changed)
    Q_PROPERTY(bool available READ isAvailable NOTIFY changed)
    Q_PROPERTY(bool offersDownload READ offersDownload NOTIFY changed)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(QString detail READ detail NOTIFY changed)
    Q_PROPERTY(QString downloadTitle READ downloadTitle CONSTANT)
    Q_PROPERTY(QString closeTitle READ closeTitle CONSTANT)

public:
    enum class Phase { checking, upToDate, available, failed, packageManager };
    Q_ENUM(Phase)

    using QObject::QObject;

    Phase phase() const { return m_phase; }
    bool isChecking() const { return m_phase == Phase::checking; }
    bool isAvailable() const { return m_phase == Phase::available; }
    bool offersDownload() const { return m_phase == Phase::available || m_phase == Phase::packageManager; }
    QString title() const;
    QString message() const;
    QString detail() const;
    QString downloadTitle() const;
    QString closeTitle() const;
    QString version() const { return m_version; }

    void showChecking();
    void showUpToDate();
    void showAvailable(const QString& version);
    void showFailed(const QString& description);
    void showPackageManager();

    // The download page of the interface language.
    static QUrl downloadPage();
    // Opens the download page in the desktop's browser.
    Q_INVOKABLE void openDownloadPage();
    Q_INVOKABLE void close();

Q_SIGNALS:
    void changed();
    void closeRequested();

private:
    void show(Phase phase, QString version, QString error);

    Phase m_phase = Phase::checking;
    QString m_version;
    QString m_error;
};

} // namespace OrvoKeyboard
