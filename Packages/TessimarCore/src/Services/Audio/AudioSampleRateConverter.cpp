#include "AudioSampleRateConverter.h"

#include "FFmpegLibrary.h"

#include <QtGlobal>

#include <algorithm>

namespace TessimarCore {

struct AudioSampleRateConverter::Private {
    const FFmpegLibrary& ff = FFmpegLibrary::require(Mp4AudioError::Code::encodingFailed);
    SwrContext* resampler = nullptr;
    int inputRate = 0;
    int outputRate = 0;

    ~Private() { ff.swr_free(&resampler); }

    void check(int result) const {
        if (result < 0)
            throw Mp4AudioError(Mp4AudioError::Code::encodingFailed, ff.describe(result));
    }

    std::vector<float> run(const float* input, int inputFrames, int capacity) {
        std::vector<float> output(std::size_t(std::max(capacity, 0)));
        auto* out = reinterpret_cast<uint8_t*>(output.data());
        const auto* in = reinterpret_cast<const uint8_t*>(input);
        const int produced = ff.swr_convert(resampler, &out, capacity, input ? &in : nullptr, inputFrames);
        check(produced);
        output.resize(std::size_t(produced));
        return output;
    }
};

AudioSampleRateConverter::AudioSampleRateConverter(int inputRate, int outputRate)
    : d(std::make_unique<Private>()) {
    d->inputRate = inputRate;
    d->outputRate = outputRate;
    AVChannelLayout mono;
    d->ff.av_channel_layout_default(&mono, 1);
    d->check(d->ff.swr_alloc_set_opts2(&d->resampler, &mono, AV_SAMPLE_FMT_FLT, outputRate, &mono,
                                       AV_SAMPLE_FMT_FLT, inputRate, 0, nullptr));
    d->check(d->ff.swr_init(d->resampler));
}

AudioSampleRateConverter::~AudioSampleRateConverter() = default;

int AudioSampleRateConverter::outputCapacity(int inputFrames) const {
    return int(quint32(qint64(inputFrames) * d->outputRate / d->inputRate)) + 1;
}

std::vector<float> AudioSampleRateConverter::convert(std::span<const float> input) {
    if (input.empty()) // no input at all would tell the resampler to flush
        return {};
    const int frames = int(input.size());
    return d->run(input.data(), frames, outputCapacity(frames));
}

std::vector<float> AudioSampleRateConverter::drain() {
    return d->run(nullptr, 0, d->ff.swr_get_out_samples(d->resampler, 0));
}

} // namespace TessimarCore
