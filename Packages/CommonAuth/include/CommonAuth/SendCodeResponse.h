#pragma once

#include <CommonAuth/JsonReader.h>

namespace CommonAuth {

// The reply of "platform-auth/email/send-code": seconds before another code may be asked for.
struct SendCodeResponse {
    qint64 canResendAfter = 0;

    static SendCodeResponse fromJson(const JsonReader& reader) {
        return {reader.requiredInt(QStringLiteral("can_resend_after"))};
    }
    static SendCodeResponse stub(qint64 resendAfter) { return {resendAfter}; }

    friend bool operator==(const SendCodeResponse&, const SendCodeResponse&) = default;
};

} // namespace CommonAuth
