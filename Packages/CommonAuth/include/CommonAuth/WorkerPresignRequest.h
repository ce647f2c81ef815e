#pragma once

#include <QJsonObject>
#include <QString>

namespace CommonAuth {

// The body of the accelerated presign request ("llm-proxy/v1/oss/presign-upload"): the content type only.
struct WorkerPresignRequest {
    QString contentType;

    QJsonObject toJson() const;
};

} // namespace CommonAuth
