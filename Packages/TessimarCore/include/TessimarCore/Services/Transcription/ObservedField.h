#pragma once

#include <functional>
#include <utility>

namespace TessimarCore {

// Told which field of a part changes, with the write to run: the transcription service reports a part's
// fields as its own properties, so it notifies around the write.
template <typename Field>
using FieldObserver = std::function<void(Field field, const std::function<void()>& write)>;

// Writes `value` to `field`: through `observer` when it changes the field, quietly when it is equal.
template <typename T, typename Field>
void storeObserved(const FieldObserver<Field>& observer, T& field, T value, Field reported) {
    if (field == value) {
        field = std::move(value);
        return;
    }
    observer(reported, [&] { field = std::move(value); });
}

} // namespace TessimarCore
