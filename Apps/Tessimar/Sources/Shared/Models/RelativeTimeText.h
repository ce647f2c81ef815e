#pragma once

#include <QString>

namespace OrvoKeyboard {

// How both programs write how long ago a dictation was made, in the interface language: "Just now" under a
// minute (and for a time ahead), else the largest whole unit of the language's table, counted down
// ("3 min. ago", "1 day ago", "2 wk. ago").
class RelativeTimeText {
public:
    RelativeTimeText() = delete;

    static QString forAge(qint64 seconds);
};

} // namespace OrvoKeyboard
