#include "CrashReport.pb-c.h"

#include <AnalyticsKit/CrashReportFile.h>

#include <QFile>

#include <csignal>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

namespace AnalyticsKit::CrashReportFile {
namespace {

Orvo__Crash__Level toProto(CrashEvent::Level level) {
    switch (level) {
    case CrashEvent::Level::debug:
        return ORVO__CRASH__LEVEL__LEVEL_DEBUG;
    case CrashEvent::Level::info:
        return ORVO__CRASH__LEVEL__LEVEL_INFO;
    case CrashEvent::Level::warning:
        return ORVO__CRASH__LEVEL__LEVEL_WARNING;
    case CrashEvent::Level::error:
        return ORVO__CRASH__LEVEL__LEVEL_ERROR;
    case CrashEvent::Level::fatal:
        return ORVO__CRASH__LEVEL__LEVEL_FATAL;
    }
    return ORVO__CRASH__LEVEL__LEVEL_ERROR;
}

// A level this version does not know reads as error. protobuf-c stores whatever number arrives in the enum
// field, and loading a number outside the enum's values is undefined, so the field is read as the integer
// it holds.
CrashEvent::Level fromProto(const Orvo__Crash__Level& stored) {
    int level = 0;
    static_assert(sizeof level == sizeof stored);
    std::memcpy(&level, &stored, sizeof level);
    switch (level) {
    case ORVO__CRASH__LEVEL__LEVEL_DEBUG:
        return CrashEvent::Level::debug;
    case ORVO__CRASH__LEVEL__LEVEL_INFO:
        return CrashEvent::Level::info;
    case ORVO__CRASH__LEVEL__LEVEL_WARNING:
        return CrashEvent::Level::warning;
    case ORVO__CRASH__LEVEL__LEVEL_FATAL:
        return CrashEvent::Level::fatal;
    default:
        return CrashEvent::Level::error;
    }
}

qint64 toMilliseconds(const QDateTime& time) {
    return time.isValid() ? time.toMSecsSinceEpoch() : 0;
}

QDateTime fromMilliseconds(qint64 milliseconds) {
    return QDateTime::fromMSecsSinceEpoch(milliseconds, Qt::UTC);
}

// Owns the C structures of one report while it is packed; deques keep every address stable.
class Builder {
public:
    char* text(const QString& value) {
        m_texts.push_back(value.toUtf8());
        return m_texts.back().data();
    }
    char* text(const std::optional<QString>& value) { return value ? text(*value) : nullptr; }

    template <typename T>
    T** pointers(std::vector<T*> items, size_t& count) {
        count = items.size();
        auto& stored = m_pointerArrays.emplace_back(items.begin(), items.end());
        return reinterpret_cast<T**>(stored.data());
    }

    Orvo__Crash__Entry** entries(const QVariantMap& map, size_t& count) {
        std::vector<Orvo__Crash__Entry*> items;
        for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
            Orvo__Crash__Value* value = this->value(it.value());
            if (!value)
                continue;
            Orvo__Crash__Entry& entry = m_entries.emplace_back();
            orvo__crash__entry__init(&entry);
            entry.key = text(it.key());
            entry.value = value;
            items.push_back(&entry);
        }
        return pointers(items, count);
    }

    Orvo__Crash__Tag** tags(const QMap<QString, QString>& map, size_t& count) {
        std::vector<Orvo__Crash__Tag*> items;
        for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
            Orvo__Crash__Tag& tag = m_tags.emplace_back();
            orvo__crash__tag__init(&tag);
            tag.key = text(it.key());
            tag.value = text(it.value());
            items.push_back(&tag);
        }
        return pointers(items, count);
    }

    Orvo__Crash__StackTrace* stackTrace(const std::optional<QList<CrashEvent::Frame>>& frames) {
        if (!frames)
            return nullptr;
        Orvo__Crash__StackTrace& trace = m_traces.emplace_back();
        orvo__crash__stack_trace__init(&trace);
        std::vector<Orvo__Crash__Frame*> items;
        for (const CrashEvent::Frame& frame : *frames)
            items.push_back(this->frame(frame));
        trace.frames = pointers(items, trace.n_frames);
        return &trace;
    }

    Orvo__Crash__Frame* frame(const CrashEvent::Frame& source) {
        Orvo__Crash__Frame& frame = m_frames.emplace_back();
        orvo__crash__frame__init(&frame);
        frame.function = text(source.function);
        frame.module = text(source.module);
        frame.has_module_offset = source.moduleOffset.has_value();
        frame.module_offset = source.moduleOffset.value_or(0);
        frame.has_instruction_address = source.instructionAddress.has_value();
        frame.instruction_address = source.instructionAddress.value_or(0);
        frame.has_in_app = source.inApp.has_value();
        frame.in_app = source.inApp.value_or(false);
        return &frame;
    }

    Orvo__Crash__Exception* exception(const CrashEvent::Exception& source) {
        Orvo__Crash__Exception& exception = m_exceptions.emplace_back();
        orvo__crash__exception__init(&exception);
        exception.type = text(source.type);
        exception.value = text(source.value);
        exception.stacktrace = stackTrace(source.stackTrace);
        return &exception;
    }

    Orvo__Crash__Thread* thread(const CrashEvent::Thread& source) {
        Orvo__Crash__Thread& thread = m_threads.emplace_back();
        orvo__crash__thread__init(&thread);
        thread.has_id = source.id.has_value();
        thread.id = source.id.value_or(0);
        thread.has_crashed = true;
        thread.crashed = source.crashed;
        thread.stacktrace = stackTrace(source.stackTrace);
        return &thread;
    }

    Orvo__Crash__Breadcrumb* breadcrumb(const CrashEvent::Breadcrumb& source) {
        Orvo__Crash__Breadcrumb& breadcrumb = m_breadcrumbs.emplace_back();
        orvo__crash__breadcrumb__init(&breadcrumb);
        breadcrumb.has_timestamp_ms = source.timestamp.isValid();
        breadcrumb.timestamp_ms = toMilliseconds(source.timestamp);
        breadcrumb.category = text(source.category);
        breadcrumb.message = text(source.message);
        breadcrumb.has_level = true;
        breadcrumb.level = toProto(source.level);
        if (source.data)
            breadcrumb.data = entries(*source.data, breadcrumb.n_data);
        return &breadcrumb;
    }

    Orvo__Crash__User* user(const CrashEvent::User& source) {
        Orvo__Crash__User& user = m_users.emplace_back();
        orvo__crash__user__init(&user);
        user.id = text(source.id);
        user.data = entries(source.data, user.n_data);
        return &user;
    }

private:
    Orvo__Crash__Value* value(const QVariant& source) {
        Orvo__Crash__Value& value = m_values.emplace_back();
        orvo__crash__value__init(&value);
        switch (source.typeId()) {
        case QMetaType::Bool:
            value.kind_case = ORVO__CRASH__VALUE__KIND_FLAG;
            value.flag = source.toBool();
            break;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
            value.kind_case = ORVO__CRASH__VALUE__KIND_INTEGER;
            value.integer = source.toLongLong();
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            value.kind_case = ORVO__CRASH__VALUE__KIND_NUMBER;
            value.number = source.toDouble();
            break;
        default:
            if (!source.canConvert<QString>()) {
                m_values.pop_back();
                return nullptr;
            }
            value.kind_case = ORVO__CRASH__VALUE__KIND_TEXT;
            value.text = text(source.toString());
        }
        return &value;
    }

    std::deque<QByteArray> m_texts;
    std::deque<std::vector<void*>> m_pointerArrays;
    std::deque<Orvo__Crash__Value> m_values;
    std::deque<Orvo__Crash__Entry> m_entries;
    std::deque<Orvo__Crash__Tag> m_tags;
    std::deque<Orvo__Crash__Frame> m_frames;
    std::deque<Orvo__Crash__StackTrace> m_traces;
    std::deque<Orvo__Crash__Exception> m_exceptions;
    std::deque<Orvo__Crash__Thread> m_threads;
    std::deque<Orvo__Crash__Breadcrumb> m_breadcrumbs;
    std::deque<Orvo__Crash__User> m_users;
};

std::optional<QString> optionalText(const char* text) {
    if (!text)
        return std::nullopt;
    return QString::fromUtf8(text);
}

QVariant variantOf(const Orvo__Crash__Value* value) {
    if (!value)
        return {};
    switch (value->kind_case) {
    case ORVO__CRASH__VALUE__KIND_TEXT:
        return QString::fromUtf8(value->text);
    case ORVO__CRASH__VALUE__KIND_FLAG:
        return bool(value->flag);
    case ORVO__CRASH__VALUE__KIND_INTEGER:
        if (value->integer >= std::numeric_limits<int>::min() &&
            value->integer <= std::numeric_limits<int>::max())
            return int(value->integer);
        return qint64(value->integer);
    case ORVO__CRASH__VALUE__KIND_NUMBER:
        return value->number;
    default:
        return {};
    }
}

QVariantMap mapOf(Orvo__Crash__Entry* const* entries, size_t count) {
    QVariantMap map;
    for (size_t i = 0; i < count; ++i) {
        const QVariant value = variantOf(entries[i]->value);
        if (value.isValid())
            map.insert(QString::fromUtf8(entries[i]->key), value);
    }
    return map;
}

CrashEvent::Frame frameOf(const Orvo__Crash__Frame& source, const Orvo__Crash__CrashReport& report) {
    CrashEvent::Frame frame;
    frame.function = optionalText(source.function);
    frame.module = optionalText(source.module);
    if (!frame.module && source.has_module_index && source.module_index >= 0 &&
        size_t(source.module_index) < report.n_modules)
        frame.module = QString::fromUtf8(report.modules[source.module_index]->path);
    if (source.has_module_offset)
        frame.moduleOffset = source.module_offset;
    if (source.has_instruction_address)
        frame.instructionAddress = source.instruction_address;
    if (source.has_in_app)
        frame.inApp = bool(source.in_app);
    return frame;
}

std::optional<QList<CrashEvent::Frame>> stackTraceOf(const Orvo__Crash__StackTrace* trace,
                                                     const Orvo__Crash__CrashReport& report) {
    if (!trace)
        return std::nullopt;
    QList<CrashEvent::Frame> frames;
    for (size_t i = 0; i < trace->n_frames; ++i)
        frames.append(frameOf(*trace->frames[i], report));
    return frames;
}

QString signalName(int number) {
    switch (number) {
    case SIGSEGV:
        return QStringLiteral("SIGSEGV");
    case SIGBUS:
        return QStringLiteral("SIGBUS");
    case SIGILL:
        return QStringLiteral("SIGILL");
    case SIGFPE:
        return QStringLiteral("SIGFPE");
    case SIGABRT:
        return QStringLiteral("SIGABRT");
    case SIGTRAP:
        return QStringLiteral("SIGTRAP");
    default:
        return QStringLiteral("signal %1").arg(number);
    }
}

// The crash handler's pieces become the exception and the crashed thread of a fatal event.
void addFatalSignal(CrashEvent& event, const Orvo__Crash__CrashReport& report) {
    const Orvo__Crash__FatalSignal& signal = *report.fatal_signal;
    QList<CrashEvent::Frame> frames;
    for (size_t i = 0; i < report.n_crash_frames; ++i)
        frames.append(frameOf(*report.crash_frames[i], report));

    event.level = CrashEvent::Level::fatal;
    if (signal.has_timestamp_ms)
        event.timestamp = fromMilliseconds(signal.timestamp_ms);
    CrashEvent::Exception exception;
    exception.type = signalName(signal.number);
    const char* description = sigdescr_np(signal.number);
    exception.value = QStringLiteral("%1 (code %2) at 0x%3")
                          .arg(QString::fromUtf8(description ? description : "Fatal signal"))
                          .arg(signal.code)
                          .arg(signal.fault_address, 0, 16);
    exception.stackTrace = frames;
    event.exceptions.append(exception);
    CrashEvent::Thread thread;
    if (signal.has_thread_id)
        thread.id = quint64(signal.thread_id);
    thread.crashed = true;
    thread.stackTrace = frames;
    event.threads.append(thread);
}

} // namespace

QByteArray encode(const CrashEvent& event) {
    Builder builder;
    Orvo__Crash__CrashReport report;
    orvo__crash__crash_report__init(&report);
    report.event_id = builder.text(event.eventId);
    report.has_timestamp_ms = event.timestamp.isValid();
    report.timestamp_ms = toMilliseconds(event.timestamp);
    report.has_level = true;
    report.level = toProto(event.level);
    report.message = builder.text(event.message);
    report.server_name = builder.text(event.serverName);
    if (event.user)
        report.user = builder.user(*event.user);
    if (event.tags)
        report.tags = builder.tags(*event.tags, report.n_tags);
    if (event.extras)
        report.extras = builder.entries(*event.extras, report.n_extras);
    std::vector<char*> fingerprint;
    for (const QString& part : event.fingerprint.value_or(QStringList()))
        fingerprint.push_back(builder.text(part));
    report.fingerprint = builder.pointers(fingerprint, report.n_fingerprint);
    std::vector<Orvo__Crash__Exception*> exceptions;
    for (const CrashEvent::Exception& exception : event.exceptions)
        exceptions.push_back(builder.exception(exception));
    report.exceptions = builder.pointers(exceptions, report.n_exceptions);
    std::vector<Orvo__Crash__Thread*> threads;
    for (const CrashEvent::Thread& thread : event.threads)
        threads.push_back(builder.thread(thread));
    report.threads = builder.pointers(threads, report.n_threads);
    std::vector<Orvo__Crash__Breadcrumb*> breadcrumbs;
    for (const CrashEvent::Breadcrumb& breadcrumb : event.breadcrumbs)
        breadcrumbs.push_back(builder.breadcrumb(breadcrumb));
    report.breadcrumbs = builder.pointers(breadcrumbs, report.n_breadcrumbs);
    report.release = builder.text(event.release);
    report.environment = builder.text(event.environment);
    report.dist = builder.text(event.dist);

    QByteArray bytes(qsizetype(orvo__crash__crash_report__get_packed_size(&report)), Qt::Uninitialized);
    orvo__crash__crash_report__pack(&report, reinterpret_cast<uint8_t*>(bytes.data()));
    return bytes;
}

std::optional<CrashEvent> decode(const QByteArray& bytes) {
    const std::unique_ptr<Orvo__Crash__CrashReport, void (*)(Orvo__Crash__CrashReport*)> report(
        orvo__crash__crash_report__unpack(nullptr, size_t(bytes.size()),
                                          reinterpret_cast<const uint8_t*>(bytes.constData())),
        [](Orvo__Crash__CrashReport* unpacked) {
            orvo__crash__crash_report__free_unpacked(unpacked, nullptr);
        });
    if (!report)
        return std::nullopt;

    CrashEvent event;
    event.eventId = QString::fromUtf8(report->event_id ? report->event_id : "");
    if (report->has_timestamp_ms)
        event.timestamp = fromMilliseconds(report->timestamp_ms);
    if (report->has_level)
        event.level = fromProto(report->level);
    event.message = optionalText(report->message);
    event.serverName = optionalText(report->server_name);
    if (report->user)
        event.user =
            CrashEvent::User{optionalText(report->user->id), mapOf(report->user->data, report->user->n_data)};
    if (report->n_tags > 0) {
        QMap<QString, QString> tags;
        for (size_t i = 0; i < report->n_tags; ++i)
            tags.insert(QString::fromUtf8(report->tags[i]->key), QString::fromUtf8(report->tags[i]->value));
        event.tags = tags;
    }
    // Entries whose value has no kind are dropped; a map left empty is absent, as encode writes it.
    if (QVariantMap extras = mapOf(report->extras, report->n_extras); !extras.isEmpty())
        event.extras = std::move(extras);
    if (report->n_fingerprint > 0) {
        QStringList fingerprint;
        for (size_t i = 0; i < report->n_fingerprint; ++i)
            fingerprint.append(QString::fromUtf8(report->fingerprint[i]));
        event.fingerprint = fingerprint;
    }
    for (size_t i = 0; i < report->n_exceptions; ++i) {
        const Orvo__Crash__Exception& source = *report->exceptions[i];
        event.exceptions.append({QString::fromUtf8(source.type), optionalText(source.value),
                                 stackTraceOf(source.stacktrace, *report)});
    }
    for (size_t i = 0; i < report->n_threads; ++i) {
        const Orvo__Crash__Thread& source = *report->threads[i];
        CrashEvent::Thread thread;
        if (source.has_id)
            thread.id = source.id;
        thread.crashed = source.has_crashed && source.crashed;
        thread.stackTrace = stackTraceOf(source.stacktrace, *report);
        event.threads.append(thread);
    }
    for (size_t i = 0; i < report->n_breadcrumbs; ++i) {
        const Orvo__Crash__Breadcrumb& source = *report->breadcrumbs[i];
        CrashEvent::Breadcrumb breadcrumb;
        if (source.has_timestamp_ms)
            breadcrumb.timestamp = fromMilliseconds(source.timestamp_ms);
        breadcrumb.category = QString::fromUtf8(source.category ? source.category : "");
        breadcrumb.message = optionalText(source.message);
        if (source.has_level)
            breadcrumb.level = fromProto(source.level);
        if (QVariantMap data = mapOf(source.data, source.n_data); !data.isEmpty())
            breadcrumb.data = std::move(data);
        event.breadcrumbs.append(breadcrumb);
    }
    event.release = QString::fromUtf8(report->release ? report->release : "");
    event.environment = QString::fromUtf8(report->environment ? report->environment : "");
    event.dist = QString::fromUtf8(report->dist ? report->dist : "");
    if (report->fatal_signal)
        addFatalSignal(event, *report);
    return event;
}

std::optional<CrashEvent> read(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return decode(file.readAll());
}

} // namespace AnalyticsKit::CrashReportFile
