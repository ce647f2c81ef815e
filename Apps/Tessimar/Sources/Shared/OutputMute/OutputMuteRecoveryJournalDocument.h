#pragma once

#include "OutputMuteRecoveryJournalEntry.h"

#include <QByteArray>
#include <QList>

#include <optional>

namespace OrvoKeyboardHelper {

// The journal file's JSON document: what a stored one must be to be trusted, and the only form written
// (schema 3, compact, keys sorted).
namespace OutputMuteRecoveryJournalDocument {

inline constexpr int maximumEntries = 32;
inline constexpr qsizetype maximumBytes = 65536;
inline constexpr int currentSchemaVersion = 3;

// The accepted entries in canonical order, schema 2's Bluetooth obligations past `prepared` read as
// `recoveryRequired`; empty when the bytes must be set aside whole (too large, undecodable, unknown
// schema, too many, invalid or duplicate entries, profiles not matching the schema).
std::optional<QList<OutputMuteRecoveryJournalEntry>> read(const QByteArray& bytes);

// One entry per output and profile (the last wins) in canonical order; throws invalidEntry.
QList<OutputMuteRecoveryJournalEntry> normalized(const QList<OutputMuteRecoveryJournalEntry>& entries);

// The bytes to store for `entries`; throws protectedCaptureBlocked for an entry without a profile,
// invalidEntry, entryLimitExceeded or documentTooLarge, in that order.
QByteArray encodeForWriting(const QList<OutputMuteRecoveryJournalEntry>& entries);

} // namespace OutputMuteRecoveryJournalDocument
} // namespace OrvoKeyboardHelper
