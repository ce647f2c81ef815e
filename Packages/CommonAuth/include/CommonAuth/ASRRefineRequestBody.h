#pragma once

#include <CommonAuth/ASRRefineParameters.h>
#include <CommonAuth/ASRRefineRequest.h>

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace CommonAuth {

// The JSON body of a speech-and-refine request. Keys are written in ascending order, so one request always
// gives the same bytes.
struct ASRRefineRequestBody {
    struct Audio {
        QString url;
        qint64 durationMs = 0;
        QString format;
        std::optional<QString> contentHash;
    };
    struct ASR {
        QString context;
    };
    struct Options {
        bool skipRefine = false;
    };

    Audio audio;
    std::optional<ASR> asr;
    std::optional<ASRRefineParameters> refine;
    Options options;

    explicit ASRRefineRequestBody(const ASRRefineRequest& request);

    QJsonObject toJson() const;
    QByteArray encoded() const;
};

} // namespace CommonAuth
