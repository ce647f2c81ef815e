#include <CommonKit/Demangle.h>

#include <cstdlib>
#include <cxxabi.h>
#include <memory>

namespace CommonKit {

QString demangled(const char* symbol) {
    int status = 0;
    const std::unique_ptr<char, decltype(&std::free)> readable(
        abi::__cxa_demangle(symbol, nullptr, nullptr, &status), &std::free);
    return QString::fromUtf8(status == 0 && readable ? readable.get() : symbol);
}

} // namespace CommonKit
