#pragma once

#include <CommonAuth/APIErrorResponse.h>
#include <CommonAuth/RefineResponse.h>

#include <QByteArray>
#include <QString>

#include <optional>

namespace CommonAuth {

// The answer of a speech-and-refine request: the recognition stage and the refinement stage.
struct ASRRefineResponse {
    struct ASRStage {
        QString status;
        QString text;
        std::optional<QString> model;
        std::optional<QString> provider;
        std::optional<double> elapsedMs;
    };
    struct RefineStage {
        enum class Status { completed, failed, skipped };

        QString rawStatus;
        // A value that does not decode is taken as absent.
        std::optional<RefineResponse> response;
        std::optional<QString> modelUsed;
        std::optional<double> elapsedMs;
        std::optional<QString> reason;
        std::optional<qint64> httpStatus;
        std::optional<APIErrorResponse::ErrorBody> error;

        // Absent for any text but the three (letter case included).
        std::optional<Status> status() const;
    };

    ASRStage asr;
    RefineStage refine;

    // The refined text when the refine stage completed with a response.
    std::optional<QString> refinedText() const;

    // Keys converted from snake case. Throws CommonKit::DecodingError.
    static ASRRefineResponse decode(const QByteArray& body);
};

} // namespace CommonAuth
