#pragma once

#include <QString>

// The statistics side of the store tests' second process.
namespace StatsCommitChild {

// `count` history commits on the store in `folder`, back to back: new records, retries and status changes,
// each through the lifetime commit with a deferred fold and a fold after it. Writes the number of commits
// that changed the counters to "changed-<pid>" in the folder. Exit code 0, or 3 on an error.
int commitChanges(const QString& folder, int count);

// One new successful dictation of `words` words and 10 s, committed like the helper's. `how`: "enabled" (a
// deferred fold, then a fold), "staged" (the staged policy: its pending change is left for the main
// program's fold) or "plain" (the counters alone, as a helper whose lifetime store is not ready). Exit code
// 0, or 3 on an error.
int commitDictation(const QString& folder, qint64 words, const QString& how);

// One echo-assistant reply of `words` words for a new turn, recorded in the settings of `folder` under the
// echo-usage lock beside them. Exit code 0, or 3 when it was not recorded.
int recordEchoReply(const QString& folder, qint64 words);

// Prepares the lifetime totals of the store in `folder`. Exit code 0, or 3 on an error.
int prepareLifetime(const QString& folder);

} // namespace StatsCommitChild
