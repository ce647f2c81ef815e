#pragma once

#include <memory>

namespace OrvoKeyboardHelper {

// One object of another application's accessibility tree, as its accessibility service hands it out.
// Copies share the object; two handles are equal when they name the same object. Released on the
// service's own thread whichever thread drops the last copy.
class AccessibleElement {
public:
    AccessibleElement() = default;
    explicit AccessibleElement(std::shared_ptr<void> object)
        : m_object(std::move(object)) {}

    void* object() const { return m_object.get(); }
    explicit operator bool() const { return m_object != nullptr; }
    friend bool operator==(const AccessibleElement& a, const AccessibleElement& b) {
        return a.m_object.get() == b.m_object.get();
    }

private:
    std::shared_ptr<void> m_object;
};

} // namespace OrvoKeyboardHelper
