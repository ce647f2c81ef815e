#include <Shared/Services/RecordingFolderListingError.h>

#include <QCoreApplication>

#include <cstring>

namespace OrvoKeyboard {

QString RecordingFolderListingError::errorDescription() const {
    return QCoreApplication::translate("OrvoKeyboard", "The recordings folder could not be read.");
}

QString RecordingFolderListingError::technicalDescription() const {
    return QStringLiteral("recordings folder listing failed: errno=%1 (%2)")
        .arg(m_systemError)
        .arg(QString::fromLocal8Bit(std::strerror(m_systemError)));
}

} // namespace OrvoKeyboard
