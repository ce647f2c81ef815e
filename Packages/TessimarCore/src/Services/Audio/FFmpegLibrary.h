#pragma once

#include "Mp4AudioError.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libswresample/swresample.h>
}

#include <QString>

#include <array>
#include <optional>

namespace TessimarCore {

// Every FFmpeg function this system calls.
#define ORVO_FFMPEG_FUNCTIONS(X)                                                                             \
    X(av_channel_layout_copy)                                                                                \
    X(av_channel_layout_default)                                                                             \
    X(av_find_best_stream)                                                                                   \
    X(av_find_input_format)                                                                                  \
    X(av_frame_alloc)                                                                                        \
    X(av_frame_free)                                                                                         \
    X(av_frame_get_buffer)                                                                                   \
    X(av_frame_make_writable)                                                                                \
    X(av_frame_unref)                                                                                        \
    X(av_free)                                                                                               \
    X(av_freep)                                                                                              \
    X(av_interleaved_write_frame)                                                                            \
    X(av_log_set_level)                                                                                      \
    X(av_malloc)                                                                                             \
    X(av_packet_alloc)                                                                                       \
    X(av_packet_free)                                                                                        \
    X(av_packet_rescale_ts)                                                                                  \
    X(av_packet_unref)                                                                                       \
    X(av_read_frame)                                                                                         \
    X(av_strerror)                                                                                           \
    X(av_write_trailer)                                                                                      \
    X(avcodec_alloc_context3)                                                                                \
    X(avcodec_find_encoder_by_name)                                                                          \
    X(avcodec_free_context)                                                                                  \
    X(avcodec_open2)                                                                                         \
    X(avcodec_parameters_from_context)                                                                       \
    X(avcodec_parameters_to_context)                                                                         \
    X(avcodec_receive_frame)                                                                                 \
    X(avcodec_receive_packet)                                                                                \
    X(avcodec_send_frame)                                                                                    \
    X(avcodec_send_packet)                                                                                   \
    X(avformat_alloc_context)                                                                                \
    X(avformat_alloc_output_context2)                                                                        \
    X(avformat_close_input)                                                                                  \
    X(avformat_free_context)                                                                                 \
    X(avformat_new_stream)                                                                                   \
    X(avformat_open_input)                                                                                   \
    X(avformat_write_header)                                                                                 \
    X(avio_alloc_context)                                                                                    \
    X(avio_closep)                                                                                           \
    X(avio_context_free)                                                                                     \
    X(avio_open)                                                                                             \
    X(swr_alloc_set_opts2)                                                                                   \
    X(swr_convert)                                                                                           \
    X(swr_free)                                                                                              \
    X(swr_get_out_samples)                                                                                   \
    X(swr_init)

// FFmpeg's functions, loaded from the system's libraries when an M4A file is first written or read.
// FFmpeg's libraries bring some ninety codec, network and graphics libraries of their own, which a
// program would otherwise map and relocate at every start, though most starts never touch an M4A file.
// The libraries are those of the headers this was compiled against (by their major versions), and stay
// loaded for the rest of the process. FFmpeg's own log is off from the load on: it prints paths, and its
// failures reach callers as Mp4AudioError instead.
struct FFmpegLibrary {
#define ORVO_FFMPEG_DECLARE(name) decltype(&::name) name = nullptr;
    ORVO_FFMPEG_FUNCTIONS(ORVO_FFMPEG_DECLARE)
#undef ORVO_FFMPEG_DECLARE

    // The file names of libavformat, libavcodec, libswresample and libavutil, in that order.
    using LibraryNames = std::array<const char*, 4>;
    static const LibraryNames systemLibraries;

    // The functions, loaded once per process. Throws Mp4AudioError with `failure` when the libraries or
    // one of the functions cannot be loaded.
    static const FFmpegLibrary& require(Mp4AudioError::Code failure);

    // Loads the functions from `libraries`; on failure, says which library or function is missing.
    static std::optional<FFmpegLibrary> open(const LibraryNames& libraries, QString& failure);

    // FFmpeg's text for one of its error codes.
    QString describe(int ffmpegError) const;
};

} // namespace TessimarCore
