#pragma once

#include <CommonKit/Error.h>

namespace CommonAuth {

// The stored platform credential is no longer the one an operation started from: another sign-in
// replaced it, it expired, or it was removed. Asking for a token again reads what is stored now.
class StaleCredentialCompletion final : public CommonKit::Error {
public:
    QString errorDescription() const override;
    QString technicalDescription() const override;
};

} // namespace CommonAuth
