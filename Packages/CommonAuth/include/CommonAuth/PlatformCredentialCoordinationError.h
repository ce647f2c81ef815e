#pragma once

#include <CommonKit/Error.h>

#include <QString>

namespace CommonAuth {

// The credential lock could not be taken (its file could not be opened or locked), so the guarded work
// did not run.
class PlatformCredentialCoordinationError : public CommonKit::Error {
public:
    enum class Code { unavailable };

    explicit PlatformCredentialCoordinationError(QString cause = {});
    Code code() const { return Code::unavailable; }
    QString errorDescription() const override;
    QString technicalDescription() const override;

private:
    QString m_cause;
};

} // namespace CommonAuth
