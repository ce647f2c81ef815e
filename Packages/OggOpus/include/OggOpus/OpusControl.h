#pragma once

#include <cstdint>

struct OpusEncoder;

namespace OggOpus {

// Fixed-signature wrappers for the codec's variadic control requests, so callers never pass a mistyped
// argument through "...". Each returns the codec's result code.
int opus_encoder_ctl_set_bitrate(OpusEncoder* encoder, std::int32_t bitrate);
int opus_encoder_ctl_get_lookahead(OpusEncoder* encoder, std::int32_t* lookahead);

} // namespace OggOpus
