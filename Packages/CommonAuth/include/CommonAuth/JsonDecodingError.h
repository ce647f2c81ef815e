#pragma once

#include <CommonKit/Error.h>

#include <QString>

namespace CommonAuth {

// A JSON document that does not have the shape its type expects: not JSON, a missing required key, or a
// value of the wrong type. The path names the offending key ("tokens.access_token").
class JsonDecodingError : public CommonKit::Error {
public:
    JsonDecodingError(QString path, QString problem);

    const QString& path() const { return m_path; }
    QString errorDescription() const override;
    QString technicalDescription() const override;

private:
    QString m_path;
    QString m_problem;
};

} // namespace CommonAuth
