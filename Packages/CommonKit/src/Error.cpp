#include <CommonKit/Error.h>

#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <typeinfo>

namespace CommonKit {

QString Error::errorDomain() const {
    return typeName(typeid(*this));
}

QString Error::typeName(const std::type_info& type) {
    const char* mangled = type.name();
    int status = 0;
    const std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(mangled, nullptr, nullptr, &status), &std::free);
    return QString::fromUtf8(status == 0 && demangled ? demangled.get() : mangled);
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
