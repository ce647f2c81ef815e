#include <CommonKit/PrivateFiles.h>
#include <TessimarCore/Services/KeyboardSession/AppGroupContainer.h>

#include <QStandardPaths>

namespace TessimarCore {

std::optional<QString> appGroupContainer(const QString& groupId) {
    const QString path =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QLatin1Char('/') + groupId;
    if (!CommonKit::PrivateFiles::ensurePrivateDirectory(path))
        return std::nullopt;
    return path;
}

} // namespace TessimarCore
