#pragma once

#include <QRegularExpression>
#include <QString>

namespace CommonKit {

// One step of the log sanitisers: every match of a pattern replaced by a template ("\\1" names a group).
// A pattern that did not compile is skipped.
struct LogRedaction {
    QRegularExpression pattern;
    QString replacement;

    void apply(QString& text) const;
};

} // namespace CommonKit
