#include <Shared/Config/AppConfig.h>
#include <Shared/Config/AppRuntime.h>
#include <Shared/InterProcess/HelperExecutable.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace OrvoKeyboard::HelperExecutable {

namespace {

std::optional<Location> regularExecutable(const QString& path, const QString& label) {
    const QFileInfo file(path);
    if (path.isEmpty() || !file.exists() || !file.isFile() || !file.isExecutable())
        return std::nullopt;
    return Location{file.absoluteFilePath(), label};
}

} // namespace

QString installedPath() {
    return QDir::cleanPath(QCoreApplication::applicationDirPath() +
                           QStringLiteral("/" ORVO_HELPER_FROM_BINDIR "/") +
                           AppConfig::helperExecutableName());
}

std::optional<Location> find() {
    if (AppRuntime::mode() == AppRuntime::Mode::unitTest) {
#ifdef ORVO_RELEASE_BUILD
        return std::nullopt;
#else
        return regularExecutable(qEnvironmentVariable(testSettingVariable), QStringLiteral("TestSetting"));
#endif
    }
    const QFileInfo running(QCoreApplication::applicationFilePath());
    if (running.fileName() == AppConfig::mainAppExecutableName()) {
        if (auto beside = regularExecutable(running.absolutePath() + QLatin1Char('/') +
                                                AppConfig::helperExecutableName(),
                                            QStringLiteral("Beside")))
            return beside;
    }
    return regularExecutable(installedPath(), QStringLiteral("Libexec"));
}

} // namespace OrvoKeyboard::HelperExecutable
