#include <Shared/Config/InternationalRouting.h>

#include <mutex>

namespace OrvoKeyboard::InternationalRouting {
namespace {

struct ReaderState {
    std::mutex lock;
    FeatureFlagReader reader;
};

ReaderState& state() {
    static ReaderState value;
    return value;
}

} // namespace

void setFeatureFlagReader(FeatureFlagReader reader) {
    std::lock_guard lock(state().lock);
    state().reader = std::move(reader);
}

bool isEnabled() {
    FeatureFlagReader reader;
    {
        std::lock_guard lock(state().lock);
        reader = state().reader;
    }
    if (!reader)
        return false;
    const QVariant value = reader(featureFlagKey);
    return value.typeId() == QMetaType::Bool && value.toBool();
}

} // namespace OrvoKeyboard::InternationalRouting
