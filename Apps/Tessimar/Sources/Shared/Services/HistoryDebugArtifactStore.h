#pragma once

#include <Shared/Models/AlphaHistoryDebugArtifact.h>

#include <QString>
#include <QUuid>

#include <optional>

namespace OrvoKeyboard {

// The alpha variant's per-record debug artifacts: one encrypted JSON file per history record in
// "DebugArtifacts" beside the recordings. Files are only written and deleted, never read back.
namespace HistoryDebugArtifactStore {

// Stores or atomically replaces the record's file; an artifact with neither context nor snapshot deletes
// it instead. False (and a log line) on any failure.
bool write(const AlphaHistoryDebugArtifact& artifact);
// True when no file remains.
bool remove(const QUuid& recordId);

// The folder the artifacts go under instead of the recordings folder; none by default.
void setOverrideBaseDirectory(std::optional<QString> folder);
std::optional<QString> overrideBaseDirectory();

std::optional<QString> artifactsDirectory();
std::optional<QString> fileURL(const QUuid& recordId);

} // namespace HistoryDebugArtifactStore
} // namespace OrvoKeyboard
