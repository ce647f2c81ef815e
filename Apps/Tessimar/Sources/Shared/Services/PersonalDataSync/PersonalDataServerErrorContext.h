#pragma once

#include <QString>

#include <optional>

namespace OrvoKeyboard {

// What an answer with a status the operation does not expect carried.
struct PersonalDataServerErrorContext {
    qint64 statusCode = 0;
    // From the body: the error envelope's message, a top-level message, or the whole text.
    std::optional<QString> message;
    // Seconds, from "Retry-After".
    std::optional<double> retryAfter;

    friend bool operator==(const PersonalDataServerErrorContext&,
                           const PersonalDataServerErrorContext&) = default;
};

} // namespace OrvoKeyboard
