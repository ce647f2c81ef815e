#include <Shared/Dictionary/PackageCatalogError.h>

#include <QCoreApplication>

namespace OrvoKeyboard {

QString PackageCatalogError::errorDescription() const {
    if (m_code == Code::unavailable)
        return QCoreApplication::translate("OrvoKeyboard", "No term-package catalogue is available.");
    return QCoreApplication::translate("OrvoKeyboard", "The term-package catalogue could not be read.");
}

QString PackageCatalogError::technicalDescription() const {
    static const char* const names[] = {"no catalogue available", "query failed", "record failed"};
    const QString name = QLatin1String(names[int(m_code)]);
    return m_message.isEmpty() ? name : name + QStringLiteral(": ") + m_message;
}

} // namespace OrvoKeyboard
