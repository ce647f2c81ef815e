#pragma once

#include <Services/KeyDetectionSessionSnapshot.h>

namespace OrvoKeyboardHelper {

// The answer to a request to enter key detection.
class KeyDetectionSessionEnterResult {
public:
    enum class Kind {
        activated, // a session began or changed; the epoch was raised (snapshot: the new one)
        refreshed, // the same session asked again in the same mode (snapshot: the current one)
        rejected,  // refused; nothing changed
    };

    static KeyDetectionSessionEnterResult activated(KeyDetectionSessionSnapshot snapshot) {
        return {Kind::activated, snapshot};
    }
    static KeyDetectionSessionEnterResult refreshed(KeyDetectionSessionSnapshot snapshot) {
        return {Kind::refreshed, snapshot};
    }
    static KeyDetectionSessionEnterResult rejected() { return {Kind::rejected, {}}; }

    Kind kind() const { return m_kind; }
    // The snapshot of an activated or refreshed answer.
    const KeyDetectionSessionSnapshot& snapshot() const { return m_snapshot; }

    friend bool operator==(const KeyDetectionSessionEnterResult& a, const KeyDetectionSessionEnterResult& b) {
        return a.m_kind == b.m_kind && (a.m_kind == Kind::rejected || a.m_snapshot == b.m_snapshot);
    }

private:
    KeyDetectionSessionEnterResult(Kind kind, KeyDetectionSessionSnapshot snapshot)
        : m_kind(kind)
        , m_snapshot(snapshot) {}

    Kind m_kind;
    KeyDetectionSessionSnapshot m_snapshot;
};

} // namespace OrvoKeyboardHelper
