#pragma once

#include <functional>
#include <utility>

namespace TessimarCore {

// The fields of a part that the transcription service reports as its own properties. A write goes
// through the observer, which is told which field changes and runs the write itself, so that it can
// notify around it.
template <typename Field>
class ObservedFields {
public:
    using Observer = std::function<void(Field field, const std::function<void()>& write)>;

    explicit ObservedFields(Observer observer)
        : m_observer(std::move(observer)) {}

    // Through the observer when `value` changes the field; quietly when it is equal.
    template <typename T>
    void store(T& field, T value, Field reported) const {
        if (field == value) {
            field = std::move(value);
            return;
        }
        m_observer(reported, [&] { field = std::move(value); });
    }

    // Through the observer at every write, equal or not.
    template <typename T>
    void storeAlways(T& field, T value, Field reported) const {
        m_observer(reported, [&] { field = std::move(value); });
    }

    // Any other write to what `reported` shows.
    void report(Field reported, const std::function<void()>& write) const { m_observer(reported, write); }

private:
    const Observer m_observer;
};

} // namespace TessimarCore
