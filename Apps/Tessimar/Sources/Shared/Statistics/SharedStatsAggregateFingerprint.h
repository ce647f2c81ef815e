#pragma once

#include <QtGlobal>

#include <array>

namespace CommonSettings {
class UserDefaults;
}

namespace OrvoKeyboard {

// The revision and the eight counters of the shared settings, read at one moment. A recalculation made
// outside the lock commits only when the fingerprint it started from still holds. The recording times are
// compared by their bit patterns, so +0.0 and -0.0 differ.
class SharedStatsAggregateFingerprint {
public:
    explicit SharedStatsAggregateFingerprint(const CommonSettings::UserDefaults& defaults);

    friend bool operator==(const SharedStatsAggregateFingerprint&,
                           const SharedStatsAggregateFingerprint&) = default;

private:
    // Revision, the four totals and the four dictation counters, in that order.
    std::array<quint64, 9> m_values{};
};

} // namespace OrvoKeyboard
