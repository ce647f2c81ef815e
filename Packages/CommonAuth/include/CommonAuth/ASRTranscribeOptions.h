#pragma once

#include <CommonAuth/ASRProvider.h>

#include <QString>
#include <QStringList>

#include <optional>

namespace CommonAuth {

// What a caller wants from one batch transcription.
struct ASRTranscribeOptions {
    std::optional<QString> language;
    bool enableITN = false;
    bool refine = true;
    std::optional<ASRProvider> provider;
    std::optional<QStringList> dictionary;

    static ASRTranscribeOptions defaults() { return {}; }
    static ASRTranscribeOptions transcribeOnly() {
        return {std::nullopt, false, false, std::nullopt, std::nullopt};
    }
    static ASRTranscribeOptions providerA() {
        return {std::nullopt, false, true, ASRProvider::providerA, std::nullopt};
    }
    static ASRTranscribeOptions providerB() {
        return {std::nullopt, false, true, ASRProvider::providerB, std::nullopt};
    }
};

} // namespace CommonAuth
