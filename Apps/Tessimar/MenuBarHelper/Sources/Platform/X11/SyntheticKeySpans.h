#pragma once

#include <mutex>

namespace OrvoKeyboardHelper {

class X11Connection;

// Marks the spans in which this program sends keys of its own through XTest (the paste's and the copy's
// Control, typed text), so the event tap never takes them for the user's: our own Control must not count
// as the trigger. Key events of XTest devices inside a span are skipped; keys from real keyboards, and
// XTest keys outside every span, count.
//
// The marks travel in the same stream as the keys: begin() and end() change a property of a window the
// tap watches, through the sender's own connection, so the server puts the tap's notices of them exactly
// before and after the sender's keys, whatever else is typed meanwhile. A sender brackets its XTest
// requests on one connection with begin() and end() on that same connection. Any thread; nothing
// happens while no tap runs.
class SyntheticKeySpans {
public:
    static SyntheticKeySpans& shared();

    void begin(X11Connection& sender);
    void end(X11Connection& sender);

    // The tap's side: the window whose property changes mark the spans, 0 when no tap runs.
    void setMarkerWindow(unsigned long window);
    static const char* beginAtomName() { return "_ORVO_SYNTHETIC_KEYS_BEGIN"; }
    static const char* endAtomName() { return "_ORVO_SYNTHETIC_KEYS_END"; }

private:
    void mark(X11Connection& sender, const char* atomName);

    std::mutex m_lock;
    unsigned long m_markerWindow = 0;
};

} // namespace OrvoKeyboardHelper
