#pragma once

#include <CommonAuth/JsonReader.h>

#include <QJsonObject>
#include <QtGlobal>

#include <limits>
#include <optional>

namespace CommonLLM {

// Tokens counted for an exchange. Keys "prompt_tokens", "completion_tokens", "total_tokens", all required.
struct TokenUsage {
    qint64 promptTokens = 0;
    qint64 completionTokens = 0;
    qint64 totalTokens = 0;

    // Without a total, the total is the sum of the other two; a given total is kept as it is.
    static TokenUsage make(qint64 promptTokens, qint64 completionTokens,
                           std::optional<qint64> totalTokens = std::nullopt) {
        return {promptTokens, completionTokens,
                totalTokens.value_or(saturatingSum(promptTokens, completionTokens))};
    }
    static TokenUsage zero() { return {}; }

    QJsonObject toJson() const;
    static TokenUsage fromJson(const CommonAuth::JsonReader& reader);

    // Sums the prompt and the completion counts; the total is recomputed from those two sums.
    friend TokenUsage operator+(const TokenUsage& a, const TokenUsage& b) {
        return make(saturatingSum(a.promptTokens, b.promptTokens),
                    saturatingSum(a.completionTokens, b.completionTokens));
    }
    friend bool operator==(const TokenUsage&, const TokenUsage&) = default;

private:
    // Counts beyond 64 bits stay at the limit rather than wrap.
    static qint64 saturatingSum(qint64 a, qint64 b) {
        qint64 sum = 0;
        if (!__builtin_add_overflow(a, b, &sum))
            return sum;
        return a > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    }
};

} // namespace CommonLLM
