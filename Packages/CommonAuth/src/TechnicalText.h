#pragma once

#include <CommonKit/Error.h>

#include <QString>

#include <exception>

namespace CommonAuth {

// The text of an error for logs: a component error's technical description, else what() says.
inline QString technicalText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const CommonKit::Error& own) {
        return own.technicalDescription();
    } catch (const std::exception& other) {
        return QString::fromUtf8(other.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

inline QString technicalText(const std::exception& error) {
    if (const auto* own = dynamic_cast<const CommonKit::Error*>(&error))
        return own->technicalDescription();
    return QString::fromUtf8(error.what());
}

} // namespace CommonAuth
