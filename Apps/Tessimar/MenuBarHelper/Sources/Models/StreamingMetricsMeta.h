#pragma once

namespace OrvoKeyboard {
struct ProcessingMeta;
}

namespace TessimarCore {
struct StreamingASRMetrics;
}

// How a history record's processing metadata keeps the figures of its streaming session.
namespace OrvoKeyboardHelper::StreamingMetricsMeta {

// Every figure of `metrics` but the final-to-refine time, which only the record of a dictation that got
// text keeps.
void fill(OrvoKeyboard::ProcessingMeta& meta, const TessimarCore::StreamingASRMetrics& metrics);

} // namespace OrvoKeyboardHelper::StreamingMetricsMeta
