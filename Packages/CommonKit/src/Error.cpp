#include <CommonKit/Error.h>

namespace CommonKit {

const char* Error::what() const noexcept {
    try {
        if (m_what.isEmpty())
            m_what = technicalDescription().toUtf8();
        return m_what.constData();
    } catch (...) {
        return "error";
    }
}

} // namespace CommonKit
