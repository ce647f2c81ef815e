#include <CommonAuth/AuthResult.h>

namespace CommonAuth {

AuthResult AuthResult::from(const TokenResponse& response) {
    return {response.tokens.accessToken,
            response.device.deviceId,
            response.user.userId,
            QDateTime::fromSecsSinceEpoch(response.tokens.accessTokenExpiresAt, Qt::UTC),
            response.session.isNewDevice.value_or(false),
            response.user.isNew};
}

} // namespace CommonAuth
