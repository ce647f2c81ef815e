// The signal handler below may only use async-signal-safe calls: open, write, close, clock_gettime,
// getpid, gettid, sigaction and raise. It reads memory prepared in advance and packs small protobuf
// messages into buffers on its own stack (protobuf-c packing neither allocates nor locks). The stack walk
// uses glibc's backtrace(), which is warmed up at install so that at crash time it loads nothing and
// allocates nothing; everything the report needs is written before the walk starts, so even a walk that
// faults leaves a complete report behind.

#include "FatalSignalHandler.h"

#include "CrashReport.pb-c.h"
#include "StackCapture.h"

#include <QFile>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <ctime>
#include <execinfo.h>
#include <fcntl.h>
#include <mutex>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

namespace AnalyticsKit::detail::FatalSignalHandler {
namespace {

constexpr int fatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP};
constexpr int signalCount = sizeof(fatalSignals) / sizeof(fatalSignals[0]);
constexpr int maximumModules = 512;
constexpr int maximumFrames = 64;
constexpr size_t alternateStackSize = 64 * 1024;

struct ModuleRange {
    uintptr_t base;
    uintptr_t size;
};

// One prepared context. Two slots: updates fill the one the handler does not read, then switch.
struct ContextSlot {
    char* bytes = nullptr;
    size_t length = 0;
    ModuleRange modules[maximumModules];
    int moduleCount = 0;
};

ContextSlot slots[2];
std::atomic<int> activeSlot{0};
std::atomic<bool> crashing{false};
std::mutex updateLock;
std::atomic<bool> installed{false};
char reportPath[PATH_MAX];
// Kept reachable for the life of the process.
char* alternateStack = nullptr;
struct sigaction previousActions[signalCount];

void writeAll(int fd, const void* data, size_t length) {
    const char* bytes = static_cast<const char*>(data);
    while (length > 0) {
        const ssize_t written = write(fd, bytes, length);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        bytes += written;
        length -= size_t(written);
    }
}

// Packs a report holding only what the caller set and appends it to the file.
void writePiece(int fd, const Orvo__Crash__CrashReport& piece) {
    uint8_t buffer[512];
    const size_t size = orvo__crash__crash_report__get_packed_size(&piece);
    if (size > sizeof(buffer))
        return;
    orvo__crash__crash_report__pack(&piece, buffer);
    writeAll(fd, buffer, size);
}

void writeFrame(int fd, const ContextSlot& slot, uintptr_t address) {
    Orvo__Crash__Frame frame = ORVO__CRASH__FRAME__INIT;
    frame.has_instruction_address = 1;
    frame.instruction_address = address;
    for (int i = 0; i < slot.moduleCount; ++i) {
        if (address >= slot.modules[i].base && address - slot.modules[i].base < slot.modules[i].size) {
            frame.has_module_index = 1;
            frame.module_index = i;
            frame.has_module_offset = 1;
            frame.module_offset = address - slot.modules[i].base;
            frame.has_in_app = 1;
            // The program itself is the first module.
            frame.in_app = i == 0;
            break;
        }
    }
    Orvo__Crash__Frame* frames[] = {&frame};
    Orvo__Crash__CrashReport piece = ORVO__CRASH__CRASH_REPORT__INIT;
    piece.n_crash_frames = 1;
    piece.crash_frames = frames;
    writePiece(fd, piece);
}

uintptr_t instructionAddress(void* context) {
    const auto* machine = static_cast<const ucontext_t*>(context);
    if (!machine)
        return 0;
#if defined(__x86_64__)
    return uintptr_t(machine->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    return uintptr_t(machine->uc_mcontext.pc);
#else
    return 0;
#endif
}

int indexOf(int number) {
    for (int i = 0; i < signalCount; ++i) {
        if (fatalSignals[i] == number)
            return i;
    }
    return -1;
}

// Puts back the handler that was there before and lets the signal take its course with it.
void passOn(int number, siginfo_t* info, void* context) {
    const int index = indexOf(number);
    if (index < 0)
        return;
    const struct sigaction& previous = previousActions[index];
    sigaction(number, &previous, nullptr);
    if (previous.sa_flags & SA_SIGINFO) {
        if (previous.sa_sigaction)
            previous.sa_sigaction(number, info, context);
        return;
    }
    if (previous.sa_handler == SIG_DFL || previous.sa_handler == SIG_IGN) {
        signal(number, SIG_DFL);
        // Delivered when this handler returns (the signal is blocked meanwhile); a fault recurs anyway.
        raise(number);
        return;
    }
    previous.sa_handler(number);
}

void writeReport(int number, siginfo_t* info, void* context) {
    const int fd = open(reportPath, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    const ContextSlot& slot = slots[activeSlot.load()];
    writeAll(fd, slot.bytes, slot.length);

    const uintptr_t faultingInstruction = instructionAddress(context);
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    Orvo__Crash__FatalSignal fatal = ORVO__CRASH__FATAL_SIGNAL__INIT;
    fatal.number = number;
    fatal.has_code = 1;
    fatal.code = info ? info->si_code : 0;
    fatal.has_fault_address = 1;
    fatal.fault_address = info ? uintptr_t(info->si_addr) : 0;
    fatal.has_instruction_address = 1;
    fatal.instruction_address = faultingInstruction;
    fatal.has_timestamp_ms = 1;
    fatal.timestamp_ms = int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
    fatal.has_process_id = 1;
    fatal.process_id = getpid();
    fatal.has_thread_id = 1;
    fatal.thread_id = int64_t(syscall(SYS_gettid));
    Orvo__Crash__CrashReport piece = ORVO__CRASH__CRASH_REPORT__INIT;
    piece.fatal_signal = &fatal;
    writePiece(fd, piece);

    // The faulting instruction, then its callers. The walk starts in this handler: skip to the
    // faulting frame (or past the handler and the kernel's signal frame when it is not found).
    if (faultingInstruction != 0)
        writeFrame(fd, slot, faultingInstruction);
    void* addresses[maximumFrames];
    const int count = backtrace(addresses, maximumFrames);
    int first = 2;
    for (int i = 0; i < count; ++i) {
        if (uintptr_t(addresses[i]) == faultingInstruction) {
            first = i + 1;
            break;
        }
    }
    for (int i = first; i < count; ++i)
        writeFrame(fd, slot, uintptr_t(addresses[i]));
    close(fd);
}

void handleSignal(int number, siginfo_t* info, void* context) {
    const int savedErrno = errno;
    // A second fatal signal (from the handler passed on to, or a fault while writing) only passes on.
    if (!crashing.exchange(true))
        writeReport(number, info, context);
    passOn(number, info, context);
    errno = savedErrno;
}

QByteArray encodedModules(const QList<StackCapture::LoadedModule>& modules) {
    std::vector<Orvo__Crash__Module> entries(size_t(modules.size()));
    std::vector<Orvo__Crash__Module*> pointers;
    std::vector<QByteArray> paths;
    paths.reserve(size_t(modules.size()));
    for (qsizetype i = 0; i < modules.size(); ++i) {
        orvo__crash__module__init(&entries[size_t(i)]);
        paths.push_back(modules[i].path.toUtf8());
        entries[size_t(i)].path = paths.back().data();
        entries[size_t(i)].load_base = modules[i].base;
        entries[size_t(i)].size = modules[i].size;
        pointers.push_back(&entries[size_t(i)]);
    }
    Orvo__Crash__CrashReport report = ORVO__CRASH__CRASH_REPORT__INIT;
    report.n_modules = pointers.size();
    report.modules = pointers.data();
    QByteArray bytes(qsizetype(orvo__crash__crash_report__get_packed_size(&report)), Qt::Uninitialized);
    orvo__crash__crash_report__pack(&report, reinterpret_cast<uint8_t*>(bytes.data()));
    return bytes;
}

} // namespace

bool install(const QString& path) {
    std::lock_guard lock(updateLock);
    if (installed)
        return true;
    const QByteArray encodedPath = QFile::encodeName(path);
    if (encodedPath.size() >= qsizetype(sizeof(reportPath)))
        return false;
    std::memcpy(reportPath, encodedPath.constData(), size_t(encodedPath.size()) + 1);
    for (ContextSlot& slot : slots)
        slot.bytes = new char[contextCapacity];

    // Load the unwinder now: its first use allocates.
    void* warmUp[4];
    backtrace(warmUp, 4);

    // The main thread gets a stack of its own for the handler, so that a stack overflow is reported too.
    alternateStack = new char[alternateStackSize];
    stack_t alternate{};
    alternate.ss_sp = alternateStack;
    alternate.ss_size = alternateStackSize;
    sigaltstack(&alternate, nullptr);

    struct sigaction action {};
    action.sa_sigaction = handleSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < signalCount; ++i) {
        if (sigaction(fatalSignals[i], &action, &previousActions[i]) != 0)
            return false;
    }
    installed = true;
    return true;
}

bool isInstalled() {
    return installed;
}

bool updateContext(const QByteArray& encodedContext) {
    const QList<StackCapture::LoadedModule> modules = StackCapture::loadedModules();
    const QByteArray moduleBytes = encodedModules(modules);
    std::lock_guard lock(updateLock);
    if (!installed || crashing)
        return installed;
    if (encodedContext.size() + moduleBytes.size() > contextCapacity)
        return false;
    const int target = 1 - activeSlot.load();
    ContextSlot& slot = slots[target];
    std::memcpy(slot.bytes, encodedContext.constData(), size_t(encodedContext.size()));
    std::memcpy(slot.bytes + encodedContext.size(), moduleBytes.constData(), size_t(moduleBytes.size()));
    slot.length = size_t(encodedContext.size() + moduleBytes.size());
    slot.moduleCount = 0;
    for (const StackCapture::LoadedModule& module : modules) {
        if (slot.moduleCount == maximumModules)
            break;
        slot.modules[slot.moduleCount++] = {module.base, module.size};
    }
    activeSlot.store(target);
    return true;
}

} // namespace AnalyticsKit::detail::FatalSignalHandler
