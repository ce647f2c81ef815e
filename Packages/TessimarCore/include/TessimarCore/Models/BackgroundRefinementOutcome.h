#pragma once

#include <TessimarCore/Models/StreamingRefineResult.h>

#include <optional>

namespace TessimarCore {

// How a server refinement that goes on after an early raw result ends: refined, or no refined text will
// come.
class BackgroundRefinementOutcome {
public:
    static BackgroundRefinementOutcome refined(StreamingRefineResult result) {
        return BackgroundRefinementOutcome(std::move(result));
    }
    static BackgroundRefinementOutcome unavailable() { return BackgroundRefinementOutcome(std::nullopt); }

    bool isRefined() const { return m_result.has_value(); }
    // Only for a refined outcome.
    const StreamingRefineResult& result() const { return *m_result; }

    friend bool operator==(const BackgroundRefinementOutcome&, const BackgroundRefinementOutcome&) = default;

private:
    explicit BackgroundRefinementOutcome(std::optional<StreamingRefineResult> result)
        : m_result(std::move(result)) {}

    std::optional<StreamingRefineResult> m_result;
};

} // namespace TessimarCore
