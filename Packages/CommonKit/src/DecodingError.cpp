#include <CommonKit/DecodingError.h>

#include <utility>

namespace CommonKit {

DecodingError::DecodingError(QString message)
    : m_message(std::move(message)) {}

} // namespace CommonKit
