#include <TessimarCore/Services/Audio/PlaybackError.h>

#include <QCoreApplication>

namespace TessimarCore {

QString PlaybackError::errorDescription() const {
    switch (m_code) {
    case Code::fileNotFound:
        return QCoreApplication::translate("TessimarCore", "The recording file was not found.");
    case Code::fileAccessFailed:
    case Code::invalidBuffer:
        return QCoreApplication::translate("TessimarCore", "The recording could not be played.");
    }
    return {};
}

QString PlaybackError::technicalDescription() const {
    switch (m_code) {
    case Code::fileNotFound:
        return QStringLiteral("fileNotFound");
    case Code::fileAccessFailed:
        return QStringLiteral("fileAccessFailed");
    case Code::invalidBuffer:
        return QStringLiteral("invalidBuffer");
    }
    return {};
}

} // namespace TessimarCore
