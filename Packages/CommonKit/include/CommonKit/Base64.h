#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace CommonKit {

// Standard Base64 with padding and nothing else: nothing for a character outside the alphabet (a line
// break included), a missing or misplaced pad, or a length that is not whole groups of four.
std::optional<QByteArray> strictBase64Decode(const QString& text);

} // namespace CommonKit
