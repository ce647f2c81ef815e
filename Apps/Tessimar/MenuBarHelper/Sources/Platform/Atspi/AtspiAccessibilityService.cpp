#include <CommonKit/LogKit.h>

#include <QHash>

#include <Platform/Atspi/AtspiAccessibilityService.h>
#include <Platform/Atspi/AtspiCall.h>
#include <Platform/Atspi/AtspiFocusTracker.h>
#include <Platform/Atspi/AtspiRoleNames.h>
#include <Platform/Atspi/AtspiTextOffsets.h>
#include <Platform/Atspi/AtspiWorkerThread.h>
#include <Services/AccessibilityCallBudget.h>

// libatspi and GLib name a struct member `signals`, which Qt's keyword macros would rewrite.
#undef signals
#include <algorithm>
#include <atspi/atspi.h>
#include <chrono>
#include <gio/gio.h>
#include <initializer_list>
#include <utility>

namespace OrvoKeyboardHelper {
namespace {

const CommonKit::LogCategory atspiAccessibilityServiceLog{QStringLiteral("Atspi")};

AtspiAccessible* raw(const AccessibleElement& element) {
    return static_cast<AtspiAccessible*>(element.object());
}

using AtspiCall::clear;
using AtspiCall::hasState;
using AtspiCall::takeString;
using AtspiCall::timedOut;

QString attribute(AtspiAccessible* object, const char* name) {
    GError* error = nullptr;
    GHashTable* attributes = atspi_accessible_get_attributes(object, &error);
    clear(&error);
    if (!attributes)
        return {};
    const auto* value = static_cast<const gchar*>(g_hash_table_lookup(attributes, name));
    const QString result = value ? QString::fromUtf8(value) : QString();
    g_hash_table_unref(attributes);
    return result;
}

// Whether one of `names` holds `value` (case aside) among the object's attributes, read in one call.
bool hasAttributeValue(AtspiAccessible* object, std::initializer_list<const char*> names,
                       QLatin1String value) {
    GError* error = nullptr;
    GHashTable* attributes = atspi_accessible_get_attributes(object, &error);
    clear(&error);
    if (!attributes)
        return false;
    const bool found = std::any_of(names.begin(), names.end(), [&](const char* name) {
        const auto* held = static_cast<const gchar*>(g_hash_table_lookup(attributes, name));
        return held && QString::fromUtf8(held).compare(value, Qt::CaseInsensitive) == 0;
    });
    g_hash_table_unref(attributes);
    return found;
}

} // namespace

struct AtspiAccessibilityService::State {
    AtspiFocusTracker focus;
    // Applications by process, found by walking the desktop; trusted only while their bus connection still
    // belongs to that process.
    QHash<qint64, AtspiAccessible*> applications;
    AtspiTextOffsets offsets;
    bool initialised = false;
    int timeoutMs = 1500;

    void start() {
        initialised = AtspiWorkerThread::shared().setUp();
        if (!initialised)
            return;
        atspi_set_timeout(timeoutMs, timeoutMs);
        focus.start();
    }

    void stop() {
        focus.stop();
        for (AtspiAccessible* application : std::as_const(applications))
            g_object_unref(application);
        applications.clear();
    }
};

AtspiAccessibilityService::AtspiAccessibilityService()
    : m_state(std::make_unique<State>()) {
    State* state = m_state.get();
    AtspiWorkerThread::shared().post([state] { state->start(); });
}

AtspiAccessibilityService::~AtspiAccessibilityService() {
    // After the work queued before it: nothing of this service is left on the thread.
    State* state = m_state.get();
    AtspiWorkerThread::shared().run([state] { state->stop(); });
}

AtspiAccessibilityService& AtspiAccessibilityService::shared() {
    static auto* service = new AtspiAccessibilityService;
    return *service;
}

void AtspiAccessibilityService::post(std::function<void()> work) {
    AtspiWorkerThread::shared().post(std::move(work));
}

bool AtspiAccessibilityService::isTrusted() {
    return m_state->initialised;
}

void AtspiAccessibilityService::setMessagingTimeout(std::chrono::milliseconds timeout) {
    m_state->timeoutMs = int(timeout.count());
    atspi_set_timeout(m_state->timeoutMs, m_state->timeoutMs);
}

bool AtspiAccessibilityService::isAccessibilityEnabled() {
    // The flag is a property of the session's accessibility bus launcher; GDBus, as this thread speaks GLib.
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    clear(&error);
    if (!bus)
        return false;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.a11y.Status", "IsEnabled"), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE,
        m_state->timeoutMs, nullptr, &error);
    clear(&error);
    bool enabled = false;
    if (reply) {
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        enabled =
            value && g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
        if (value)
            g_variant_unref(value);
        g_variant_unref(reply);
    }
    g_object_unref(bus);
    return enabled;
}

void AtspiAccessibilityService::enableAccessibility() {
    if (isAccessibilityEnabled())
        return;
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    clear(&error);
    if (!bus)
        return;
    GVariant* set = g_dbus_connection_call_sync(
        bus, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
        g_variant_new("(ssv)", "org.a11y.Status", "IsEnabled", g_variant_new_boolean(TRUE)), nullptr,
        G_DBUS_CALL_FLAGS_NONE, m_state->timeoutMs, nullptr, &error);
    clear(&error);
    if (set)
        g_variant_unref(set);
    g_object_unref(bus);
}

AccessibleElement AtspiAccessibilityService::applicationElement(qint64 processIdentifier) {
    if (!m_state->initialised || processIdentifier <= 0)
        return {};
    // One question to the bus instead of one per application on the desktop.
    if (AtspiAccessible* known = m_state->applications.take(processIdentifier)) {
        GError* error = nullptr;
        const guint pid = atspi_accessible_get_process_id(known, &error);
        const bool current = !error && qint64(pid) == processIdentifier;
        clear(&error);
        if (current) {
            m_state->applications.insert(processIdentifier, known);
            return AtspiWorkerThread::element(static_cast<AtspiAccessible*>(g_object_ref(known)));
        }
        g_object_unref(known);
    }
    AtspiAccessible* desktop = atspi_get_desktop(0);
    if (!desktop)
        return {};
    GError* error = nullptr;
    const gint count = atspi_accessible_get_child_count(desktop, &error);
    clear(&error);
    AccessibleElement found;
    for (gint index = 0; index < count && !found; ++index) {
        AtspiAccessible* application = atspi_accessible_get_child_at_index(desktop, index, &error);
        clear(&error);
        if (!application)
            continue;
        const guint pid = atspi_accessible_get_process_id(application, &error);
        clear(&error);
        if (qint64(pid) == processIdentifier) {
            m_state->applications.insert(processIdentifier,
                                         static_cast<AtspiAccessible*>(g_object_ref(application)));
            found = AtspiWorkerThread::element(application);
        } else {
            g_object_unref(application);
        }
    }
    g_object_unref(desktop);
    if (found)
        return found;
    // Not on the desktop yet: a GTK 4 window that has just appeared says it has the focus first.
    if (AtspiAccessible* application = m_state->focus.applicationOf(processIdentifier)) {
        m_state->applications.insert(processIdentifier,
                                     static_cast<AtspiAccessible*>(g_object_ref(application)));
        return AtspiWorkerThread::element(application);
    }
    return {};
}

std::optional<QString> AtspiAccessibilityService::toolkitName(const AccessibleElement& application) {
    if (!raw(application))
        return std::nullopt;
    GError* error = nullptr;
    const QString name = takeString(atspi_accessible_get_toolkit_name(raw(application), &error));
    clear(&error);
    return name.isEmpty() ? std::nullopt : std::optional(name);
}

AccessibilityService::FocusedElement
AtspiAccessibilityService::focusedElement(const AccessibleElement& application) {
    AtspiAccessible* app = raw(application);
    if (!app)
        return {{}, Failure::failed};
    // The search answers within one messaging time-out in all: each of its calls waits only for what is
    // left of it, so an application that does not answer costs one time-out, not one per call.
    const std::chrono::milliseconds timeout(m_state->timeoutMs);
    AccessibilityCallBudget budget(*this, timeout, timeout);
    return m_state->focus.focusedElement(app, budget);
}

AccessibilityService::FocusedElement
AtspiAccessibilityService::focusedWindow(const AccessibleElement& application) {
    AtspiAccessible* app = raw(application);
    if (!app)
        return {{}, Failure::failed};
    // As the focus search: the windows' states share one messaging time-out. A state read swallows its
    // error, so an application that did not answer shows as the time running out.
    const std::chrono::milliseconds timeout(m_state->timeoutMs);
    AccessibilityCallBudget budget(*this, timeout, timeout);
    GError* error = nullptr;
    const gint count = atspi_accessible_get_child_count(app, &error);
    bool noAnswer = timedOut(error);
    clear(&error);
    AtspiAccessible* fallback = nullptr;
    for (gint index = 0; index < count && !noAnswer; ++index) {
        if (!budget.allowsCall()) {
            noAnswer = true;
            break;
        }
        AtspiAccessible* window = atspi_accessible_get_child_at_index(app, index, &error);
        clear(&error);
        if (!window)
            continue;
        if (hasState(window, ATSPI_STATE_ACTIVE)) {
            if (fallback)
                g_object_unref(fallback);
            return {AtspiWorkerThread::element(window), Failure::none};
        }
        if (!fallback && hasState(window, ATSPI_STATE_SHOWING))
            fallback = window;
        else
            g_object_unref(window);
    }
    if (fallback)
        return {AtspiWorkerThread::element(fallback), Failure::none};
    return {{}, noAnswer || budget.isSpent() ? Failure::cannotComplete : Failure::noValue};
}

AccessibleElement AtspiAccessibilityService::menuBar(const AccessibleElement& application) {
    // The menu bar sits inside a window, a few levels down.
    QList<std::pair<AccessibleElement, int>> queue{{focusedWindow(application).element, 0}};
    while (!queue.isEmpty()) {
        auto [element, depth] = queue.takeFirst();
        if (!element)
            continue;
        GError* error = nullptr;
        const AtspiRole elementRole = atspi_accessible_get_role(raw(element), &error);
        clear(&error);
        if (elementRole == ATSPI_ROLE_MENU_BAR)
            return element;
        if (depth < 4) {
            for (const AccessibleElement& child : children(element))
                queue.append({child, depth + 1});
        }
    }
    return {};
}

std::optional<QString> AtspiAccessibilityService::role(const AccessibleElement& element) {
    if (!raw(element))
        return std::nullopt;
    GError* error = nullptr;
    const AtspiRole atspiRole = atspi_accessible_get_role(raw(element), &error);
    const bool failed = error != nullptr;
    clear(&error);
    if (failed)
        return std::nullopt;
    return AtspiRoleNames::name(raw(element), atspiRole);
}

bool AtspiAccessibilityService::isTerminal(const AccessibleElement& element) {
    if (!raw(element))
        return false;
    GError* error = nullptr;
    const AtspiRole atspiRole = atspi_accessible_get_role(raw(element), &error);
    clear(&error);
    return atspiRole == ATSPI_ROLE_TERMINAL;
}

bool AtspiAccessibilityService::isSecure(const AccessibleElement& element) {
    if (!raw(element))
        return false;
    GError* error = nullptr;
    const AtspiRole atspiRole = atspi_accessible_get_role(raw(element), &error);
    clear(&error);
    if (atspiRole == ATSPI_ROLE_PASSWORD_TEXT)
        return true;
    // Browsers mark <input type=password> by its attributes.
    return hasAttributeValue(raw(element), {"input-type", "type"}, QLatin1String("password"));
}

std::optional<QString> AtspiAccessibilityService::value(const AccessibleElement& element) {
    if (!raw(element) || isSecure(element))
        return std::nullopt;
    AtspiText* text = atspi_accessible_get_text_iface(raw(element));
    if (!text)
        return std::nullopt;
    std::optional<QString> result = AtspiCall::readText(text, 0, -1);
    g_object_unref(text);
    return result;
}

std::optional<QString> AtspiAccessibilityService::title(const AccessibleElement& element) {
    if (!raw(element))
        return std::nullopt;
    GError* error = nullptr;
    const QString name = takeString(atspi_accessible_get_name(raw(element), &error));
    const bool failed = error != nullptr;
    clear(&error);
    if (failed)
        return std::nullopt;
    return name;
}

std::optional<QString> AtspiAccessibilityService::description(const AccessibleElement& element) {
    if (!raw(element))
        return std::nullopt;
    GError* error = nullptr;
    const QString text = takeString(atspi_accessible_get_description(raw(element), &error));
    const bool failed = error != nullptr;
    clear(&error);
    if (failed)
        return std::nullopt;
    return text;
}

std::optional<AccessibilityService::Range>
AtspiAccessibilityService::selectedRange(const AccessibleElement& element) {
    if (!raw(element))
        return std::nullopt;
    AtspiText* text = atspi_accessible_get_text_iface(raw(element));
    if (!text)
        return std::nullopt;
    // A caret that could not be read (or reads -1) is no position: the range is unknown, not empty.
    GError* error = nullptr;
    gint start = atspi_text_get_caret_offset(text, &error);
    gint end = start;
    bool failed = error != nullptr || start < 0;
    clear(&error);
    const gint selections = failed ? 0 : atspi_text_get_n_selections(text, &error);
    failed = failed || error != nullptr;
    clear(&error);
    if (selections > 0) {
        if (AtspiRange* selection = atspi_text_get_selection(text, 0, &error)) {
            start = selection->start_offset;
            end = selection->end_offset;
            g_free(selection);
        }
        failed = failed || error != nullptr;
        clear(&error);
    }
    const std::optional<QList<qint64>> offsets =
        failed ? std::nullopt
               : m_state->offsets.toUtf16(raw(element), text, {std::min(start, end), std::max(start, end)});
    g_object_unref(text);
    if (!offsets)
        return std::nullopt;
    return Range{offsets->at(0), offsets->at(1) - offsets->at(0)};
}

std::optional<QString> AtspiAccessibilityService::selectedText(const AccessibleElement& element) {
    if (!raw(element) || isSecure(element))
        return std::nullopt;
    const std::optional<QString> contents = value(element);
    const std::optional<Range> range = selectedRange(element);
    if (!contents || !range)
        return std::nullopt;
    return contents->mid(range->location, range->length);
}

std::optional<QString> AtspiAccessibilityService::stringForRange(const AccessibleElement& element,
                                                                 Range range) {
    if (!raw(element) || isSecure(element))
        return std::nullopt;
    AtspiText* text = atspi_accessible_get_text_iface(raw(element));
    if (!text)
        return std::nullopt;
    std::optional<QString> result =
        m_state->offsets.text(raw(element), text, range.location, range.location + range.length);
    g_object_unref(text);
    return result;
}

std::optional<qint64> AtspiAccessibilityService::numberOfCharacters(const AccessibleElement& element) {
    if (!raw(element) || isSecure(element))
        return std::nullopt;
    AtspiText* text = atspi_accessible_get_text_iface(raw(element));
    if (!text)
        return std::nullopt;
    const std::optional<QString> contents = m_state->offsets.text(raw(element), text, 0, -1);
    g_object_unref(text);
    if (!contents)
        return std::nullopt;
    return contents->size();
}

std::optional<QString> AtspiAccessibilityService::domIdentifier(const AccessibleElement& element) {
    const QString id = raw(element) ? attribute(raw(element), "id") : QString();
    return id.isEmpty() ? std::nullopt : std::optional<QString>(id);
}

std::optional<QString> AtspiAccessibilityService::domClassList(const AccessibleElement& element) {
    const QString classes = raw(element) ? attribute(raw(element), "class") : QString();
    return classes.isEmpty() ? std::nullopt : std::optional<QString>(classes);
}

bool AtspiAccessibilityService::hasEditableAncestor(const AccessibleElement& element) {
    // A rich-text editor in a web page: some ancestor of the focused node takes text.
    AccessibleElement current = parent(element);
    for (int level = 0; current && level < 10; ++level) {
        GError* error = nullptr;
        const AtspiRole currentRole = atspi_accessible_get_role(raw(current), &error);
        clear(&error);
        if (currentRole == ATSPI_ROLE_APPLICATION || currentRole == ATSPI_ROLE_FRAME)
            return false;
        if (hasState(raw(current), ATSPI_STATE_EDITABLE))
            return true;
        current = parent(current);
    }
    return false;
}

std::optional<bool> AtspiAccessibilityService::isSelectedTextSettable(const AccessibleElement& element) {
    if (!raw(element))
        return std::nullopt;
    return hasState(raw(element), ATSPI_STATE_EDITABLE);
}

std::optional<bool> AtspiAccessibilityService::isValueSettable(const AccessibleElement& element) {
    return isSelectedTextSettable(element);
}

std::optional<bool> AtspiAccessibilityService::setSelectedText(const AccessibleElement& element,
                                                               const QString& replacement) {
    if (!raw(element))
        return false;
    AtspiEditableText* editable = atspi_accessible_get_editable_text_iface(raw(element));
    AtspiText* text = atspi_accessible_get_text_iface(raw(element));
    std::optional<bool> done = false;
    GError* error = nullptr;
    // Reads first: while nothing is written, a read that fails leaves the field as it was.
    gint from = editable && text ? atspi_text_get_caret_offset(text, &error) : -1;
    gint to = from;
    bool readable = !error && from >= 0;
    clear(&error);
    if (readable && atspi_text_get_n_selections(text, &error) > 0) {
        if (AtspiRange* selection = atspi_text_get_selection(text, 0, &error)) {
            from = std::min(selection->start_offset, selection->end_offset);
            to = std::max(selection->start_offset, selection->end_offset);
            g_free(selection);
        }
    }
    readable = readable && !error;
    clear(&error);
    if (readable) {
        // From here on an answer that does not come leaves the field unknown.
        bool answered = true;
        bool deleted = true;
        if (to > from) {
            deleted = atspi_editable_text_delete_text(editable, from, to, &error) && !error;
            answered = !timedOut(error);
            clear(&error);
        }
        bool inserted = false;
        if (deleted) {
            const QByteArray utf8 = replacement.toUtf8();
            // The length is the text's UTF-8 byte count, but Qt's bridge cuts or pads the text to that
            // many UTF-16 units, which would append filler to every text with a non-ASCII character. ASCII
            // text counts alike in both, and the toolkit need not be asked.
            const bool qt = utf8.size() != replacement.size() && m_state->offsets.countsUtf16(raw(element));
            const gint length = gint(qt ? replacement.size() : utf8.size());
            inserted =
                atspi_editable_text_insert_text(editable, from, utf8.constData(), length, &error) && !error;
            answered = answered && !timedOut(error);
            clear(&error);
            if (inserted) {
                const gint after = from + gint(qt ? replacement.size() : replacement.toUcs4().size());
                atspi_text_set_caret_offset(text, after, &error);
                clear(&error);
            }
        }
        done = answered ? std::optional(inserted) : std::nullopt;
    }
    if (editable)
        g_object_unref(editable);
    if (text)
        g_object_unref(text);
    return done;
}

AccessibleElement AtspiAccessibilityService::parent(const AccessibleElement& element) {
    if (!raw(element))
        return {};
    GError* error = nullptr;
    AtspiAccessible* parentObject = atspi_accessible_get_parent(raw(element), &error);
    clear(&error);
    return AtspiWorkerThread::element(parentObject);
}

QList<AccessibleElement> AtspiAccessibilityService::children(const AccessibleElement& element) {
    QList<AccessibleElement> result;
    if (!raw(element))
        return result;
    GError* error = nullptr;
    const gint count = atspi_accessible_get_child_count(raw(element), &error);
    clear(&error);
    for (gint index = 0; index < count; ++index) {
        AtspiAccessible* child = atspi_accessible_get_child_at_index(raw(element), index, &error);
        clear(&error);
        if (child)
            result.append(AtspiWorkerThread::element(child));
    }
    return result;
}

bool AtspiAccessibilityService::isHidden(const AccessibleElement& element) {
    return raw(element) && !hasState(raw(element), ATSPI_STATE_VISIBLE);
}

std::optional<bool> AtspiAccessibilityService::isEnabled(const AccessibleElement& element) {
    if (!raw(element))
        return std::nullopt;
    return hasState(raw(element), ATSPI_STATE_ENABLED) || hasState(raw(element), ATSPI_STATE_SENSITIVE);
}

std::optional<QString> AtspiAccessibilityService::menuItemCommandCharacter(const AccessibleElement& element) {
    if (!raw(element))
        return std::nullopt;
    AtspiAction* action = atspi_accessible_get_action_iface(raw(element));
    if (!action)
        return std::nullopt;
    GError* error = nullptr;
    const gint count = atspi_action_get_n_actions(action, &error);
    clear(&error);
    QString binding;
    for (gint index = 0; index < count && binding.isEmpty(); ++index) {
        binding = takeString(atspi_action_get_key_binding(action, index, &error));
        clear(&error);
    }
    g_object_unref(action);
    // "<mnemonic>;<sequence>;<shortcut>" or a bare shortcut: "Ctrl+V", "<Control>v".
    const QString shortcut = binding.section(QLatin1Char(';'), -1).trimmed();
    const qsizetype cut =
        std::max(shortcut.lastIndexOf(QLatin1Char('+')), shortcut.lastIndexOf(QLatin1Char('>')));
    const QString key = shortcut.mid(cut + 1);
    if (key.size() != 1)
        return std::nullopt;
    return key.toUpper();
}

} // namespace OrvoKeyboardHelper
