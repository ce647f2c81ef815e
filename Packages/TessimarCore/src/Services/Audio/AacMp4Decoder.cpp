#include "AacMp4Decoder.h"

#include "FFmpegLibrary.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace TessimarCore {

namespace {

constexpr int ioBufferSize = 16384;

[[noreturn]] void failDecoding(Mp4AudioError::Code code, const QString& message) {
    throw Mp4AudioError(code, message);
}

} // namespace

struct AacMp4Decoder::Private {
    const FFmpegLibrary& ff = FFmpegLibrary::require(Mp4AudioError::Code::unreadable);
    QByteArray bytes;
    qint64 position = 0;
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    SwrContext* interleaver = nullptr;
    int streamIndex = -1;
    // The format of the first decoded frame, which every later one must keep.
    int rate = 0;
    int channels = 0;

    ~Private() {
        ff.swr_free(&interleaver);
        ff.av_frame_free(&frame);
        ff.av_packet_free(&packet);
        ff.avcodec_free_context(&codec);
        ff.avformat_close_input(&format);
        if (io)
            ff.av_freep(&io->buffer);
        ff.avio_context_free(&io);
    }

    static int read(void* opaque, uint8_t* buffer, int size) {
        auto* self = static_cast<Private*>(opaque);
        const qint64 left = self->bytes.size() - self->position;
        if (left <= 0)
            return AVERROR_EOF;
        const int count = int(std::min<qint64>(left, size));
        std::memcpy(buffer, self->bytes.constData() + self->position, std::size_t(count));
        self->position += count;
        return count;
    }

    static int64_t seek(void* opaque, int64_t offset, int whence) {
        auto* self = static_cast<Private*>(opaque);
        const qint64 size = self->bytes.size();
        qint64 base = 0;
        switch (whence & ~AVSEEK_FORCE) {
        case AVSEEK_SIZE:
            return size;
        case SEEK_SET:
            break;
        case SEEK_CUR:
            base = self->position;
            break;
        case SEEK_END:
            base = size;
            break;
        default:
            return AVERROR(EINVAL);
        }
        if (offset > size || offset < -base || base + offset > size)
            return AVERROR(EINVAL);
        self->position = base + offset;
        return self->position;
    }

    double durationSeconds() const {
        const AVStream* stream = format->streams[streamIndex];
        if (stream->duration != AV_NOPTS_VALUE && stream->time_base.den != 0)
            return double(stream->duration) * av_q2d(stream->time_base);
        if (format->duration != AV_NOPTS_VALUE)
            return double(format->duration) / AV_TIME_BASE;
        return std::numeric_limits<double>::quiet_NaN();
    }

    // The track's stated length in frames at `sampleRate`; no bound when it states none.
    qint64 statedFrames(int sampleRate) const {
        const double frames = std::round(durationSeconds() * sampleRate);
        return std::isfinite(frames) && frames > 0 && frames < 9e18 ? qint64(frames)
                                                                    : std::numeric_limits<qint64>::max();
    }

    // The frames the decoder holds, interleaved, to `consume`; returns how many.
    qint64 receive(qint64 maxFrameCount, qint64 decodedSoFar,
                   const std::function<void(const OggOpus::OGGOpusDecodedAudio&)>& consume) {
        qint64 frames = 0;
        for (;;) {
            const int received = ff.avcodec_receive_frame(codec, frame);
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
                return frames;
            if (received < 0)
                failDecoding(Mp4AudioError::Code::decodingFailed, ff.describe(received));
            if (!interleaver) {
                rate = frame->sample_rate;
                channels = frame->ch_layout.nb_channels;
                const int made = ff.swr_alloc_set_opts2(
                    &interleaver, &frame->ch_layout, AV_SAMPLE_FMT_FLT, frame->sample_rate, &frame->ch_layout,
                    AVSampleFormat(frame->format), frame->sample_rate, 0, nullptr);
                if (made < 0 || ff.swr_init(interleaver) < 0)
                    failDecoding(Mp4AudioError::Code::decodingFailed,
                                 ff.describe(made < 0 ? made : AVERROR(EINVAL)));
            } else if (frame->sample_rate != rate || frame->ch_layout.nb_channels != channels) {
                failDecoding(Mp4AudioError::Code::decodingFailed, QStringLiteral("the audio format changes"));
            }
            OggOpus::OGGOpusDecodedAudio chunk;
            chunk.sampleRate = frame->sample_rate;
            chunk.channels = channels;
            chunk.samples.resize(std::size_t(frame->nb_samples) * std::size_t(channels));
            auto* out = reinterpret_cast<uint8_t*>(chunk.samples.data());
            const int converted =
                ff.swr_convert(interleaver, &out, frame->nb_samples,
                               const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
            ff.av_frame_unref(frame);
            if (converted < 0)
                failDecoding(Mp4AudioError::Code::decodingFailed, ff.describe(converted));
            // The encoder pads the last packet to a whole frame; the file's stated length ends the track.
            const qint64 kept =
                std::clamp<qint64>(statedFrames(rate) - (decodedSoFar + frames), 0, qint64(converted));
            chunk.samples.resize(std::size_t(kept) * std::size_t(channels));
            frames += kept;
            if ((decodedSoFar + frames) * 48000 > maxFrameCount * rate)
                failDecoding(Mp4AudioError::Code::tooLong,
                             QStringLiteral("the audio is longer than allowed"));
            if (kept > 0)
                consume(chunk);
        }
    }
};

AacMp4Decoder::AacMp4Decoder(QByteArray bytes)
    : d(std::make_unique<Private>()) {
    const FFmpegLibrary& ff = d->ff;
    d->bytes = std::move(bytes);
    auto* buffer = static_cast<unsigned char*>(ff.av_malloc(ioBufferSize));
    if (buffer)
        d->io =
            ff.avio_alloc_context(buffer, ioBufferSize, 0, d.get(), &Private::read, nullptr, &Private::seek);
    if (!d->io) {
        ff.av_free(buffer);
        failDecoding(Mp4AudioError::Code::unreadable, ff.describe(AVERROR(ENOMEM)));
    }
    d->format = ff.avformat_alloc_context();
    if (!d->format)
        failDecoding(Mp4AudioError::Code::unreadable, ff.describe(AVERROR(ENOMEM)));
    d->format->pb = d->io;
    // On failure the context is freed and the pointer cleared; the I/O context stays ours.
    const int opened = ff.avformat_open_input(&d->format, nullptr, ff.av_find_input_format("mov"), nullptr);
    if (opened < 0)
        failDecoding(Mp4AudioError::Code::unreadable, ff.describe(opened));
    const AVCodec* decoder = nullptr;
    d->streamIndex = ff.av_find_best_stream(d->format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (d->streamIndex < 0 || !decoder)
        failDecoding(Mp4AudioError::Code::unreadable, QStringLiteral("no audio track that can be decoded"));
    const AVCodecParameters* parameters = d->format->streams[d->streamIndex]->codecpar;
    if (parameters->sample_rate < 1 || parameters->sample_rate > 384000 ||
        parameters->ch_layout.nb_channels < 1)
        failDecoding(Mp4AudioError::Code::unreadable,
                     QStringLiteral("the audio track states no usable format"));
    d->codec = ff.avcodec_alloc_context3(decoder);
    d->packet = ff.av_packet_alloc();
    d->frame = ff.av_frame_alloc();
    if (!d->codec || !d->packet || !d->frame)
        failDecoding(Mp4AudioError::Code::unreadable, ff.describe(AVERROR(ENOMEM)));
    int result = ff.avcodec_parameters_to_context(d->codec, parameters);
    if (result >= 0)
        result = ff.avcodec_open2(d->codec, decoder, nullptr);
    if (result < 0)
        failDecoding(Mp4AudioError::Code::unreadable, ff.describe(result));
}

AacMp4Decoder::~AacMp4Decoder() = default;

bool AacMp4Decoder::looksLikeMp4(const QByteArray& bytes) {
    return bytes.size() >= 8 && bytes.mid(4, 4) == "ftyp";
}

double AacMp4Decoder::durationSeconds() const {
    return d->durationSeconds();
}

int AacMp4Decoder::sampleRate() const {
    return d->codec->sample_rate;
}

int AacMp4Decoder::channelCount() const {
    return d->codec->ch_layout.nb_channels;
}

qint64 AacMp4Decoder::decode(qint64 maxFrameCount,
                             const std::function<void(const OggOpus::OGGOpusDecodedAudio&)>& consume) {
    const FFmpegLibrary& ff = d->ff;
    qint64 frames = 0;
    int read = 0;
    while ((read = ff.av_read_frame(d->format, d->packet)) >= 0) {
        if (d->packet->stream_index != d->streamIndex) {
            ff.av_packet_unref(d->packet);
            continue;
        }
        const int sent = ff.avcodec_send_packet(d->codec, d->packet);
        ff.av_packet_unref(d->packet);
        if (sent < 0)
            failDecoding(Mp4AudioError::Code::decodingFailed, ff.describe(sent));
        frames += d->receive(maxFrameCount, frames, consume);
    }
    if (read != AVERROR_EOF)
        failDecoding(Mp4AudioError::Code::decodingFailed, ff.describe(read));
    ff.avcodec_send_packet(d->codec, nullptr);
    frames += d->receive(maxFrameCount, frames, consume);
    return frames;
}

} // namespace TessimarCore
