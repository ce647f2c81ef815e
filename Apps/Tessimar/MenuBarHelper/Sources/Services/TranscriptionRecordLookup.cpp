#include <Shared/Models/TranscriptionRecord.h>
#include <Shared/Persistence/ModelContext.h>

#include <Services/TranscriptionRecordLookup.h>

namespace OrvoKeyboardHelper::TranscriptionRecordLookup {

std::shared_ptr<OrvoKeyboard::TranscriptionRecord> find(const QUuid& id,
                                                        OrvoKeyboard::ModelContext& context) {
    OrvoKeyboard::FetchDescriptor<OrvoKeyboard::TranscriptionRecord> descriptor;
    descriptor.predicate = OrvoKeyboard::Predicate::equal(QStringLiteral("id"), QVariant::fromValue(id));
    const auto records = context.fetch(descriptor);
    return records.empty() ? nullptr : records.front();
}

} // namespace OrvoKeyboardHelper::TranscriptionRecordLookup
