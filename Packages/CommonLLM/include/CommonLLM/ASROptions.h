#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace CommonLLM {

// Speech-recognition settings for the audio parts of a request.
struct ASROptions {
    std::optional<QString> language;
    // Inverse text normalisation: spoken numbers, dates and the like in their written form.
    std::optional<bool> enableITN;

    // "language" and "enable_itn" when present; an empty object when neither is.
    QJsonObject toJson() const;

    friend bool operator==(const ASROptions&, const ASROptions&) = default;
};

} // namespace CommonLLM
