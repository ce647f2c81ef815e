#include "UserDefaultsError.h"

#include <QCoreApplication>

#include <cstring>

namespace CommonSettings {

QString UserDefaultsError::errorDescription() const {
    return QCoreApplication::translate("CommonSettings", "The settings file could not be read or saved.");
}

QString UserDefaultsError::technicalDescription() const {
    QString text;
    switch (m_code) {
    case Code::unreadable:
        text = QStringLiteral("user_defaults_unreadable");
        break;
    case Code::notAFile:
        text = QStringLiteral("user_defaults_not_a_file");
        break;
    case Code::malformed:
        text = QStringLiteral("user_defaults_malformed: lines without a key and value were skipped");
        break;
    case Code::lockFailed:
        text = QStringLiteral("user_defaults_lock_failed");
        break;
    case Code::unwritable:
        text = QStringLiteral("user_defaults_unwritable");
        break;
    }
    if (m_systemError != 0)
        text += QStringLiteral(" errno=%1 (%2)")
                    .arg(m_systemError)
                    .arg(QString::fromLocal8Bit(std::strerror(m_systemError)));
    if (!m_detail.isEmpty())
        text += QStringLiteral(": ") + m_detail;
    return text;
}

} // namespace CommonSettings
