#include <CommonKit/Demangle.h>
#include <CommonKit/Error.h>

#include <typeinfo>

namespace CommonKit {

QString Error::errorDomain() const {
    return typeName(typeid(*this));
}

QString Error::typeName(const std::type_info& type) {
    return demangled(type.name());
}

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
