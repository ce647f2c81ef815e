#include <TessimarCore/Services/History/RecordingFileError.h>

#include <QCoreApplication>

#include <cstring>

namespace TessimarCore {

QString RecordingFileError::errorDescription() const {
    return QCoreApplication::translate("TessimarCore", "The recording could not be saved.");
}

QString RecordingFileError::technicalDescription() const {
    const char* what = m_code == Code::folderUnavailable ? "folder_unavailable"
                       : m_code == Code::writeFailed     ? "write_failed"
                                                         : "invalid_file_name";
    return QStringLiteral("recording_file_%1 errno=%2 (%3)")
        .arg(QLatin1String(what))
        .arg(m_systemError)
        .arg(QString::fromLocal8Bit(std::strerror(m_systemError)));
}

} // namespace TessimarCore
