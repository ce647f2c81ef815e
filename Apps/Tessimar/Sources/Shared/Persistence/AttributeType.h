#pragma once

namespace OrvoKeyboard {

// How one model attribute is kept in its column: text, 64-bit integer, double, 0/1 integer, date as
// seconds since 2001-01-01 UTC, UUID as its 16 bytes, and a list of texts as a JSON array text.
enum class AttributeType { text, integer, real, boolean, date, uuid, textList };

} // namespace OrvoKeyboard
