#include <OggOpus/OpusControl.h>

#include <opus/opus.h>

namespace OggOpus {

int opus_encoder_ctl_set_bitrate(OpusEncoder* encoder, std::int32_t bitrate) {
    return opus_encoder_ctl(encoder, OPUS_SET_BITRATE(bitrate));
}

int opus_encoder_ctl_get_lookahead(OpusEncoder* encoder, std::int32_t* lookahead) {
    return opus_encoder_ctl(encoder, OPUS_GET_LOOKAHEAD(lookahead));
}

} // namespace OggOpus
