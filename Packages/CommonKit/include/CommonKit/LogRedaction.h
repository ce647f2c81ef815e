#pragma once

#include <QRegularExpression>
#include <QString>

namespace CommonKit {

// One step of the log sanitisers: every match of a pattern replaced by a template ("\\1" names a group).
// A pattern that did not compile is skipped. A line that the pattern cannot be run over to its end (a
// match error: the engine ran out of its stack or its step limit) becomes the template's text alone, so
// that what the step was to hide never reaches a log.
struct LogRedaction {
    QRegularExpression pattern;
    QString replacement;

    void apply(QString& text) const;
};

} // namespace CommonKit
