#include "AacMp4Encoder.h"

#include "FFmpegLibrary.h"

#include <CommonKit/PrivateFiles.h>

#include <QFile>

#include <algorithm>
#include <cstring>
#include <vector>

namespace TessimarCore {

namespace {

[[noreturn]] void failEncoding(const QString& message) {
    throw Mp4AudioError(Mp4AudioError::Code::encodingFailed, message);
}

} // namespace

struct AacMp4Encoder::Private {
    const FFmpegLibrary& ff = FFmpegLibrary::require(Mp4AudioError::Code::encodingFailed);
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVStream* stream = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    std::vector<float> pending;
    int64_t nextPts = 0;
    bool finished = false;

    ~Private() {
        if (format && format->pb)
            ff.avio_closep(&format->pb);
        ff.avformat_free_context(format);
        ff.avcodec_free_context(&codec);
        ff.av_frame_free(&frame);
        ff.av_packet_free(&packet);
    }

    void check(int result) const {
        if (result < 0)
            failEncoding(ff.describe(result));
    }

    // Hands `frames` samples from the front of `pending` to the encoder (none: the end of the stream) and
    // writes whatever packets come out.
    void encode(int frames) {
        if (frames > 0) {
            check(ff.av_frame_make_writable(frame));
            frame->nb_samples = frames;
            std::memcpy(frame->data[0], pending.data(), std::size_t(frames) * sizeof(float));
            pending.erase(pending.begin(), pending.begin() + frames);
            frame->pts = nextPts;
            nextPts += frames;
            check(ff.avcodec_send_frame(codec, frame));
        } else {
            check(ff.avcodec_send_frame(codec, nullptr));
        }
        for (;;) {
            const int received = ff.avcodec_receive_packet(codec, packet);
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
                return;
            check(received);
            ff.av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            check(ff.av_interleaved_write_frame(format, packet));
        }
    }
};

AacMp4Encoder::AacMp4Encoder(const QString& path, Settings settings)
    : d(std::make_unique<Private>()) {
    const FFmpegLibrary& ff = d->ff;
    // The "ipod" muxer is FFmpeg's MPEG-4 audio flavour: the file is branded "M4A ".
    d->check(ff.avformat_alloc_output_context2(&d->format, nullptr, "ipod", nullptr));
    const AVCodec* aac = ff.avcodec_find_encoder_by_name("aac");
    if (!aac)
        failEncoding(QStringLiteral("no AAC encoder"));
    d->codec = ff.avcodec_alloc_context3(aac);
    d->frame = ff.av_frame_alloc();
    d->packet = ff.av_packet_alloc();
    if (!d->codec || !d->frame || !d->packet)
        failEncoding(ff.describe(AVERROR(ENOMEM)));
    d->codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
    d->codec->sample_rate = settings.sampleRate;
    d->codec->bit_rate = settings.bitRate;
    d->codec->profile = FF_PROFILE_AAC_LOW;
    d->codec->time_base = AVRational{1, settings.sampleRate};
    ff.av_channel_layout_default(&d->codec->ch_layout, 1);
    if (d->format->oformat->flags & AVFMT_GLOBALHEADER)
        d->codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    d->check(ff.avcodec_open2(d->codec, aac, nullptr));

    d->stream = ff.avformat_new_stream(d->format, nullptr);
    if (!d->stream)
        failEncoding(ff.describe(AVERROR(ENOMEM)));
    d->stream->time_base = d->codec->time_base;
    d->check(ff.avcodec_parameters_from_context(d->stream->codecpar, d->codec));

    d->frame->format = d->codec->sample_fmt;
    d->frame->sample_rate = d->codec->sample_rate;
    d->frame->nb_samples = d->codec->frame_size;
    d->check(ff.av_channel_layout_copy(&d->frame->ch_layout, &d->codec->ch_layout));
    d->check(ff.av_frame_get_buffer(d->frame, 0));

    // Created owner-only first: FFmpeg's own open would give the file the default mode.
    if (!CommonKit::PrivateFiles::createPrivateFile(path))
        failEncoding(QStringLiteral("the output file cannot be created"));
    const QByteArray url = "file:" + QFile::encodeName(path);
    d->check(ff.avio_open(&d->format->pb, url.constData(), AVIO_FLAG_WRITE));
    d->check(ff.avformat_write_header(d->format, nullptr));
}

AacMp4Encoder::~AacMp4Encoder() = default;

int AacMp4Encoder::sampleRate() const {
    return d->codec->sample_rate;
}

void AacMp4Encoder::write(std::span<const float> samples) {
    if (d->finished)
        failEncoding(QStringLiteral("the file is already finished"));
    d->pending.insert(d->pending.end(), samples.begin(), samples.end());
    const auto frameSize = std::size_t(d->codec->frame_size);
    while (d->pending.size() >= frameSize)
        d->encode(int(frameSize));
}

void AacMp4Encoder::finish() {
    if (d->finished)
        failEncoding(QStringLiteral("the file is already finished"));
    d->finished = true;
    // The encoder takes a shorter last frame.
    if (!d->pending.empty())
        d->encode(int(d->pending.size()));
    d->encode(0);
    d->check(d->ff.av_write_trailer(d->format));
    d->check(d->ff.avio_closep(&d->format->pb));
}

} // namespace TessimarCore
