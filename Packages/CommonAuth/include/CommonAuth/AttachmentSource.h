#pragma once

#include <QString>

#include <optional>

namespace CommonAuth {

// Where a feedback attachment lives: a temporary upload, or an object in one of two object stores.
enum class AttachmentSource { tempFile, presignedOss, presignedR2 };

QString attachmentSourceRawValue(AttachmentSource source);
std::optional<AttachmentSource> attachmentSourceFromRawValue(const QString& rawValue);

} // namespace CommonAuth
