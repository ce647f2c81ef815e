#include <Shared/Config/AppConfig.h>
#include <TessimarCore/Models/LocalizedStrings.h>

#include <MainApp/Views/Links/LinkOpener.h>
#include <MainApp/Views/Updates/UpdateCheckViewModel.h>

namespace OrvoKeyboard {

namespace {

QString updateText(const char* key) {
    return TessimarCore::LocalizedStrings::localized(QLatin1String(key));
}

} // namespace

QString UpdateCheckViewModel::title() const {
    return updateText("update.check.title");
}

QString UpdateCheckViewModel::message() const {
    switch (m_phase) {
    case Phase::checking:
        return updateText("update.check.checking");
    case Phase::upToDate:
        return updateText("update.check.upToDate");
    case Phase::available:
        return TessimarCore::LocalizedStrings::localized(QStringLiteral("update.check.available %@"),
                                                         {m_version});
    case Phase::failed:
        return updateText("update.check.failed");
    case Phase::packageManager:
        return updateText("update.check.packageManager");
    }
    return {};
}

QString UpdateCheckViewModel::detail() const {
    switch (m_phase) {
    case Phase::upToDate:
        return TessimarCore::LocalizedStrings::localized(QStringLiteral("update.check.upToDate.detail %@"),
                                                         {AppConfig::productName()});
    case Phase::available:
        return updateText("update.check.available.detail");
    case Phase::failed:
        return m_error;
    case Phase::packageManager:
        return TessimarCore::LocalizedStrings::localized(
            QStringLiteral("update.check.packageManager.detail %@"), {AppConfig::productName()});
    case Phase::checking:
        break;
    }
    return {};
}

QString UpdateCheckViewModel::downloadTitle() const {
    return updateText("update.check.download");
}

QString UpdateCheckViewModel::closeTitle() const {
    return updateText("update.check.close");
}

void UpdateCheckViewModel::show(Phase phase, QString version, QString error) {
    m_phase = phase;
    m_version = std::move(version);
    m_error = std::move(error);
    Q_EMIT changed();
}

void UpdateCheckViewModel::showChecking() {
    show(Phase::checking, {}, {});
}

void UpdateCheckViewModel::showUpToDate() {
    show(Phase::upToDate, {}, {});
}

void UpdateCheckViewModel::showAvailable(const QString& version) {
    show(Phase::available, version, {});
}

void UpdateCheckViewModel::showPackageManager() {
    show(Phase::packageManager, {}, {});
}

void UpdateCheckViewModel::showFailed(const QString& description) {
    show(Phase::failed, {}, description);
}

QUrl UpdateCheckViewModel::downloadPage() {
    return AppConfig::downloadURL();
}

void UpdateCheckViewModel::openDownloadPage() {
    LinkOpener::shared().open(downloadPage());
    Q_EMIT closeRequested();
}

void UpdateCheckViewModel::close() {
    Q_EMIT closeRequested();
}

} // namespace OrvoKeyboard
