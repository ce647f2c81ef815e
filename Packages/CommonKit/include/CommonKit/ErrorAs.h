#pragma once

#include <exception>
#include <optional>

namespace CommonKit {

// A copy of the error when it is an `E` (or derives from one); nothing for another error or no error.
template <typename E>
std::optional<E> errorAs(const std::exception_ptr& error) {
    if (!error)
        return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const E& typed) {
        return typed;
    } catch (...) {
    }
    return std::nullopt;
}

} // namespace CommonKit
