#pragma once

#include <Shared/Persistence/ModelContainer.h>

#include <QString>

#include <memory>

// Personal stores as earlier releases left them, written with raw SQL in the layout of each schema
// version, and the check that a migrated store holds every record readable in its current form.
//
// Records cycle through three kinds: a dictation with legacy context and metadata (translated to Japanese),
// a voice edit of a selection, and a failed dictation with an empty transcript. Version 1 and below keep
// every field plain; version 2 has the six legacy fields encrypted but the transcript plain; version 3 is
// minimised, with stale normalised dictionary terms and no source column; versions 4 and 5 have the source
// column without values; version 6 is current.
namespace LegacyStoreFixture {

inline constexpr int entryCount = 2;

// Writes a new store file; throws std::runtime_error when SQLite refuses.
void write(const QString& path, int version, int recordCount = 3);

// Empty when the migrated store holds every fixture record, dictionary entry and the default profile in
// their current form; otherwise what is wrong.
QString verifyMigrated(const std::shared_ptr<OrvoKeyboard::ModelContainer>& container, int recordCount = 3);

} // namespace LegacyStoreFixture
