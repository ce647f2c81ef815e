#include <CommonAuth/JsonDecodingError.h>

#include <QCoreApplication>

#include <utility>

namespace CommonAuth {

JsonDecodingError::JsonDecodingError(QString path, QString problem)
    : m_path(std::move(path))
    , m_problem(std::move(problem)) {}

QString JsonDecodingError::errorDescription() const {
    return QCoreApplication::translate("CommonAuth",
                                       "The data couldn't be read because it isn't in the correct format.");
}

QString JsonDecodingError::technicalDescription() const {
    return m_path.isEmpty() ? m_problem : m_path + QStringLiteral(": ") + m_problem;
}

} // namespace CommonAuth
