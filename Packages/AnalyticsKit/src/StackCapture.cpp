#include "StackCapture.h"

#include <CommonKit/Demangle.h>

#include <QFileInfo>

#include <dlfcn.h>
#include <execinfo.h>
#include <link.h>
#include <memory>

namespace AnalyticsKit::detail::StackCapture {
namespace {

constexpr int maximumFrames = 64;

QString executablePath() {
    static const QString path = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    return path;
}

std::optional<QString> functionAt(quintptr address) {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(address), &info) == 0 || !info.dli_sname)
        return std::nullopt;
    return CommonKit::demangled(info.dli_sname);
}

int collectModule(dl_phdr_info* info, size_t, void* data) {
    auto* modules = static_cast<QList<LoadedModule>*>(data);
    quintptr end = 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& header = info->dlpi_phdr[i];
        if (header.p_type == PT_LOAD)
            end = std::max<quintptr>(end, header.p_vaddr + header.p_memsz);
    }
    LoadedModule module;
    module.path = modules->isEmpty() ? executablePath() : QString::fromUtf8(info->dlpi_name);
    module.base = info->dlpi_addr;
    module.size = end;
    modules->append(module);
    return 0;
}

const LoadedModule* moduleContaining(const QList<LoadedModule>& modules, quintptr address) {
    for (const LoadedModule& module : modules) {
        if (address >= module.base && address - module.base < module.size)
            return &module;
    }
    return nullptr;
}

} // namespace

QList<LoadedModule> loadedModules() {
    QList<LoadedModule> modules;
    dl_iterate_phdr(collectModule, &modules);
    return modules;
}

QList<CrashEvent::Frame> currentStack(int skip) {
    void* addresses[maximumFrames];
    const int count = backtrace(addresses, maximumFrames);
    const QList<LoadedModule> modules = loadedModules();
    QList<CrashEvent::Frame> frames;
    // Frame 0 is this function.
    for (int i = 1 + skip; i < count; ++i) {
        const auto address = reinterpret_cast<quintptr>(addresses[i]);
        CrashEvent::Frame frame;
        frame.instructionAddress = address;
        if (const LoadedModule* module = moduleContaining(modules, address)) {
            frame.module = module->path;
            frame.moduleOffset = address - module->base;
            frame.inApp = module == &modules.first();
        }
        frame.function = functionAt(address);
        frames.append(frame);
    }
    return frames;
}

void symbolize(QList<CrashEvent::Frame>& frames) {
    const QList<LoadedModule> modules = loadedModules();
    for (CrashEvent::Frame& frame : frames) {
        if (frame.function || !frame.module || !frame.moduleOffset)
            continue;
        for (const LoadedModule& module : modules) {
            if (module.path == *frame.module && *frame.moduleOffset < module.size) {
                frame.function = functionAt(module.base + *frame.moduleOffset);
                break;
            }
        }
    }
}

} // namespace AnalyticsKit::detail::StackCapture
