#pragma once

#include <QUuid>

#include <memory>

namespace OrvoKeyboard {
class ModelContext;
struct TranscriptionRecord;
} // namespace OrvoKeyboard

namespace OrvoKeyboardHelper::TranscriptionRecordLookup {

// The history record with `id` in `context`, if any. Throws ModelStoreError.
std::shared_ptr<OrvoKeyboard::TranscriptionRecord> find(const QUuid& id, OrvoKeyboard::ModelContext& context);

} // namespace OrvoKeyboardHelper::TranscriptionRecordLookup
