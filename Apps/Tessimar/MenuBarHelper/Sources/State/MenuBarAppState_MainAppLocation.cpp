#include "MenuBarAppState.h"

#include <Shared/Config/AppConfig.h>

#include <QCoreApplication>
#include <QFileInfo>

namespace OrvoKeyboardHelper {

namespace {

std::optional<QUrl> executableAt(const QString& path) {
    const QFileInfo file(path);
    if (path.isEmpty() || !file.isFile() || !file.isExecutable())
        return std::nullopt;
    return QUrl::fromLocalFile(file.absoluteFilePath());
}

} // namespace

std::optional<QUrl> MenuBarAppState::findMainAppURL() {
    const QString name = OrvoKeyboard::AppConfig::mainAppExecutableName();
    // Only the helper's own executable has the main program beside it; other programs that link the
    // session (its tests) skip this place.
    const QFileInfo running(QCoreApplication::applicationFilePath());
    if (running.fileName() == OrvoKeyboard::AppConfig::helperExecutableName()) {
        if (auto beside = executableAt(running.absolutePath() + QLatin1Char('/') + name))
            return beside;
    }
    if (auto installed = executableAt(QStringLiteral(ORVO_INSTALLED_BINDIR) + QLatin1Char('/') + name))
        return installed;
    if (auto named = executableAt(qEnvironmentVariable(mainAppExecutableVariable)))
        return named;
    return findMainAppInDerivedData();
}

std::optional<QUrl> MenuBarAppState::findMainAppInDerivedData() {
    // Development builds here sit beside their helper or are named by the variable; there is no build
    // folder of a development environment to search.
    return std::nullopt;
}

} // namespace OrvoKeyboardHelper
