// The replies of the token service: a sign-in's tokens and a refresh.
#include "FuzzInput.h"

#include <CommonAuth/RefreshTokenResponse.h>
#include <CommonAuth/TokenResponse.h>
#include <CommonKit/DecodingError.h>

namespace {

// A reply that decodes is written back and decoded again to the same value.
template <typename Response>
void decodeAndRoundTrip(const QByteArray& body) {
    Response response;
    try {
        response = CommonAuth::decodeJson<Response>(body, QStringLiteral("fuzz"));
    } catch (const CommonKit::DecodingError&) {
        return;
    }
    FuzzInput::check(Response::fromJson(CommonAuth::JsonReader(response.toJson())) == response, "round trip");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray body = FuzzInput::bytes(data, size);
    decodeAndRoundTrip<CommonAuth::TokenResponse>(body);
    decodeAndRoundTrip<CommonAuth::RefreshTokenResponse>(body);
    return 0;
}
