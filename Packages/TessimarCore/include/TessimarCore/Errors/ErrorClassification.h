#pragma once

#include <TessimarCore/Errors/ErrorCategory.h>

#include <QString>

#include <concepts>
#include <exception>

namespace TessimarCore {

// How a failure reaches the user and the retry logic.
struct ErrorClassification {
    ErrorCategory category = ErrorCategory::unknown;
    // Repeating the same operation may succeed.
    bool isRetryable = false;
    // The caller may recover by switching to its fallback path.
    bool isFallbackable = false;
    // Localisation key of the message shown to the user; empty means nothing is shown.
    QString displayKey;
    // The error the classification describes.
    std::exception_ptr underlying;
};

// Classifies any error; total, pure and safe from any thread. A wrapped error (a transcription error's
// cause, a proxy error inside a speech-and-refine error) is classified as if it had been raised directly.
ErrorClassification classifyError(const std::exception_ptr& error);

// Classifies an error value of its own, most derived type.
template <typename E>
    requires std::derived_from<E, std::exception>
ErrorClassification classifyError(const E& error) {
    return classifyError(std::make_exception_ptr(error));
}

// A short technical text for logs and the error field of saved history records: "domain(code)" for
// errors that have a domain (through a transcription error's cause), else "Type.description".
QString errorDetailString(const std::exception_ptr& error);

template <typename E>
    requires std::derived_from<E, std::exception>
QString errorDetailString(const E& error) {
    return errorDetailString(std::make_exception_ptr(error));
}

} // namespace TessimarCore
