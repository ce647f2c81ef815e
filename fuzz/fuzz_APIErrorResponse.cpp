// The services' common error envelope, read from any failed reply's body.
#include "FuzzInput.h"

#include <CommonAuth/APIErrorResponse.h>

#include <QDateTime>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using CommonAuth::APIErrorResponse;
    const QByteArray body = FuzzInput::bytes(data, size);
    // Both never throw: an exception escaping here is a finding.
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    if (const auto error = APIErrorResponse::parse(body, now))
        FuzzInput::check(!error->description().isEmpty(), "description");
    APIErrorResponse::extractMessage(body, QStringLiteral("fallback"));
    return 0;
}
