#include <CommonKit/LogKit.h>

#include <QHash>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

#include <Platform/Atspi/AtspiAccessibilityService.h>
#include <Platform/Atspi/AtspiCall.h>
#include <Platform/Atspi/AtspiConnectionRouting.h>
#include <Platform/Atspi/AtspiTextOffsets.h>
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
using AtspiCall::takeString;
using AtspiCall::timedOut;

bool hasState(AtspiAccessible* object, AtspiStateType state) {
    AtspiStateSet* states = atspi_accessible_get_state_set(object);
    if (!states)
        return false;
    const bool present = atspi_state_set_contains(states, state);
    g_object_unref(states);
    return present;
}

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

// AT-SPI roles under the names the helper's role sets use.
QString roleName(AtspiAccessible* object, AtspiRole role) {
    switch (role) {
    case ATSPI_ROLE_ENTRY:
    case ATSPI_ROLE_PASSWORD_TEXT:
        return QStringLiteral("AXTextField");
    case ATSPI_ROLE_TEXT:
        return hasState(object, ATSPI_STATE_MULTI_LINE) ? QStringLiteral("AXTextArea")
                                                        : QStringLiteral("AXTextField");
    case ATSPI_ROLE_PARAGRAPH:
    case ATSPI_ROLE_DOCUMENT_TEXT:
    case ATSPI_ROLE_TERMINAL:
        return QStringLiteral("AXTextArea");
    case ATSPI_ROLE_COMBO_BOX:
        return QStringLiteral("AXComboBox");
    case ATSPI_ROLE_DOCUMENT_WEB:
    case ATSPI_ROLE_DOCUMENT_FRAME:
        return QStringLiteral("AXWebArea");
    case ATSPI_ROLE_PUSH_BUTTON:
    case ATSPI_ROLE_TOGGLE_BUTTON:
        return QStringLiteral("AXButton");
    case ATSPI_ROLE_CHECK_BOX:
        return QStringLiteral("AXCheckBox");
    case ATSPI_ROLE_COLOR_CHOOSER:
        return QStringLiteral("AXColorWell");
    case ATSPI_ROLE_IMAGE:
    case ATSPI_ROLE_ICON:
        return QStringLiteral("AXImage");
    case ATSPI_ROLE_SPIN_BUTTON:
        return QStringLiteral("AXIncrementor");
    case ATSPI_ROLE_LINK:
        return QStringLiteral("AXLink");
    case ATSPI_ROLE_LIST:
    case ATSPI_ROLE_LIST_BOX:
        return QStringLiteral("AXList");
    case ATSPI_ROLE_MENU:
    case ATSPI_ROLE_POPUP_MENU:
        return QStringLiteral("AXMenu");
    case ATSPI_ROLE_MENU_BAR:
        return QStringLiteral("AXMenuBar");
    case ATSPI_ROLE_MENU_ITEM:
    case ATSPI_ROLE_CHECK_MENU_ITEM:
    case ATSPI_ROLE_RADIO_MENU_ITEM:
    case ATSPI_ROLE_TEAROFF_MENU_ITEM:
        return QStringLiteral("AXMenuItem");
    case ATSPI_ROLE_TREE:
    case ATSPI_ROLE_TREE_TABLE:
        return QStringLiteral("AXOutline");
    case ATSPI_ROLE_PROGRESS_BAR:
        return QStringLiteral("AXProgressIndicator");
    case ATSPI_ROLE_RADIO_BUTTON:
        return QStringLiteral("AXRadioButton");
    case ATSPI_ROLE_SCROLL_PANE:
        return QStringLiteral("AXScrollArea");
    case ATSPI_ROLE_SCROLL_BAR:
        return QStringLiteral("AXScrollBar");
    case ATSPI_ROLE_SLIDER:
        return QStringLiteral("AXSlider");
    case ATSPI_ROLE_SPLIT_PANE:
        return QStringLiteral("AXSplitter");
    case ATSPI_ROLE_LABEL:
    case ATSPI_ROLE_STATIC:
    case ATSPI_ROLE_CAPTION:
        return QStringLiteral("AXStaticText");
    case ATSPI_ROLE_PAGE_TAB_LIST:
        return QStringLiteral("AXTabGroup");
    case ATSPI_ROLE_TABLE:
        return QStringLiteral("AXTable");
    case ATSPI_ROLE_TOOL_BAR:
        return QStringLiteral("AXToolbar");
    case ATSPI_ROLE_FRAME:
    case ATSPI_ROLE_WINDOW:
    case ATSPI_ROLE_DIALOG:
        return QStringLiteral("AXWindow");
    case ATSPI_ROLE_APPLICATION:
        return QStringLiteral("AXApplication");
    case ATSPI_ROLE_PANEL:
    case ATSPI_ROLE_FILLER:
    case ATSPI_ROLE_SECTION:
    case ATSPI_ROLE_GROUPING:
        return QStringLiteral("AXGroup");
    default:
        return QStringLiteral("AXUnknown");
    }
}

// libatspi keeps its state for the whole process (its connections, the applications and objects it knows)
// and is not thread-safe, so every service of a process runs it on this one thread, which lives as long as
// the process: two services with a thread each (a test's own beside the session's shared one) would
// corrupt libatspi's heap between them.
class AtspiThread {
public:
    static AtspiThread& shared() {
        static auto* thread = new AtspiThread;
        return *thread;
    }

    void post(std::function<void()> work) {
        QMetaObject::invokeMethod(m_context, std::move(work), Qt::QueuedConnection);
    }
    void run(std::function<void()> work) {
        QMetaObject::invokeMethod(m_context, std::move(work), Qt::BlockingQueuedConnection);
    }

    // On the thread: sets libatspi up at the first call; whether the accessibility bus was reachable.
    bool setUp() {
        if (!m_setUp) {
            m_setUp = true;
            m_reachable = start();
        }
        return m_reachable;
    }

private:
    AtspiThread() {
        m_thread.setObjectName(QStringLiteral("Atspi"));
        m_context = new QObject;
        m_context->moveToThread(&m_thread);
        m_thread.start();
    }

    bool start() {
        // Libatspi's D-Bus traffic is dispatched on this thread's main context, where Qt's event loop of
        // this thread runs it; never on the main thread.
        GMainContext* threadContext = g_main_context_get_thread_default();
        if (!threadContext) {
            threadContext = g_main_context_new();
            g_main_context_push_thread_default(threadContext);
            auto* pump = new QTimer(m_context);
            QObject::connect(pump, &QTimer::timeout, [threadContext] {
                while (g_main_context_iteration(threadContext, FALSE)) {
                }
            });
            pump->start(5);
        }
        // The connections to the accessibility bus and to each application are served here from the
        // moment libatspi opens them.
        AtspiConnectionRouting::routeThisThreadTo(threadContext);
        // Libatspi hands a missing accessibility bus to libdbus when it sets up a main context, and libdbus
        // aborts the process on that; a session without the bus has no trees to read.
        if (!atspi_get_a11y_bus()) {
            CommonKit::logWarning(QStringLiteral("The accessibility bus is not reachable"),
                                  atspiAccessibilityServiceLog);
            return false;
        }
        atspi_init();
        // Where libatspi queues its events; also moves the accessibility bus here if the routing is not in
        // place.
        atspi_set_main_context(threadContext);
        if (!AtspiConnectionRouting::isRouting()) {
            CommonKit::logWarning(QStringLiteral("libatspi sets up its connections out of reach: answers of "
                                                 "applications with connections of their own may time out"),
                                  atspiAccessibilityServiceLog);
        }
        return true;
    }

    QThread m_thread;
    QObject* m_context = nullptr;
    bool m_setUp = false;
    bool m_reachable = false;
};

} // namespace

struct AtspiAccessibilityService::State {
    AtspiEventListener* focusListener = nullptr;
    // The object that last gained the focus, from focus events or the last search for it; trusted only
    // while it still says it is focused.
    AtspiAccessible* lastFocused = nullptr;
    // Applications by process, found by walking the desktop; trusted only while their bus connection still
    // belongs to that process.
    QHash<qint64, AtspiAccessible*> applications;
    AtspiTextOffsets offsets;
    bool initialised = false;
    int timeoutMs = 1500;

    static AccessibleElement wrap(AtspiAccessible* object) {
        if (!object)
            return {};
        // The last copy may go on any thread, and after the service; the object goes back to libatspi on
        // its thread.
        return AccessibleElement(std::shared_ptr<void>(object, [](void* pointer) {
            AtspiThread::shared().post([pointer] { g_object_unref(pointer); });
        }));
    }

    static void focusEvent(AtspiEvent* event, void* data) {
        auto* state = static_cast<State*>(data);
        if (event->detail1 && event->source)
            state->rememberFocused(event->source);
        g_boxed_free(ATSPI_TYPE_EVENT, event);
    }

    void rememberFocused(AtspiAccessible* object) {
        if (lastFocused)
            g_object_unref(lastFocused);
        lastFocused = static_cast<AtspiAccessible*>(g_object_ref(object));
    }

    void start() {
        initialised = AtspiThread::shared().setUp();
        if (!initialised)
            return;
        atspi_set_timeout(timeoutMs, timeoutMs);
        focusListener = atspi_event_listener_new(&State::focusEvent, this, nullptr);
        GError* error = nullptr;
        atspi_event_listener_register(focusListener, "object:state-changed:focused", &error);
        clear(&error);
    }

    void stop() {
        if (focusListener) {
            GError* error = nullptr;
            atspi_event_listener_deregister(focusListener, "object:state-changed:focused", &error);
            clear(&error);
            g_object_unref(focusListener);
            focusListener = nullptr;
        }
        if (lastFocused) {
            g_object_unref(lastFocused);
            lastFocused = nullptr;
        }
        for (AtspiAccessible* application : std::as_const(applications))
            g_object_unref(application);
        applications.clear();
    }
};

AtspiAccessibilityService::AtspiAccessibilityService()
    : m_state(std::make_unique<State>()) {
    State* state = m_state.get();
    AtspiThread::shared().post([state] { state->start(); });
}

AtspiAccessibilityService::~AtspiAccessibilityService() {
    // After the work queued before it: nothing of this service is left on the thread.
    State* state = m_state.get();
    AtspiThread::shared().run([state] { state->stop(); });
}

AtspiAccessibilityService& AtspiAccessibilityService::shared() {
    static auto* service = new AtspiAccessibilityService;
    return *service;
}

void AtspiAccessibilityService::post(std::function<void()> work) {
    AtspiThread::shared().post(std::move(work));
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
            return m_state->wrap(static_cast<AtspiAccessible*>(g_object_ref(known)));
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
            found = m_state->wrap(application);
        } else {
            g_object_unref(application);
        }
    }
    g_object_unref(desktop);
    return found;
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
    GError* error = nullptr;
    const guint pid = atspi_accessible_get_process_id(app, &error);
    clear(&error);
    if (AtspiAccessible* last = m_state->lastFocused) {
        const guint lastPid = atspi_accessible_get_process_id(last, &error);
        clear(&error);
        if (lastPid == pid && hasState(last, ATSPI_STATE_FOCUSED))
            return {m_state->wrap(static_cast<AtspiAccessible*>(g_object_ref(last))), Failure::none};
    }
    // No fresh focus event for this application: search its tree for the focused object.
    QList<AtspiAccessible*> stack{static_cast<AtspiAccessible*>(g_object_ref(app))};
    AtspiAccessible* found = nullptr;
    bool noAnswer = false;
    int visited = 0;
    while (!stack.isEmpty()) {
        AtspiAccessible* node = stack.takeLast();
        if (!found && !noAnswer && !budget.allowsCall())
            noAnswer = true;
        if (found || noAnswer || ++visited > 5000) {
            g_object_unref(node);
            continue;
        }
        AtspiStateSet* states = atspi_accessible_get_state_set(node);
        const bool focused = states && atspi_state_set_contains(states, ATSPI_STATE_FOCUSED);
        const bool showing = !states || atspi_state_set_contains(states, ATSPI_STATE_SHOWING) || node == app;
        const bool manages = states && atspi_state_set_contains(states, ATSPI_STATE_MANAGES_DESCENDANTS);
        if (states)
            g_object_unref(states);
        if (focused && node != app) {
            found = node;
            continue;
        }
        if (showing && !manages && budget.allowsCall()) {
            const gint count = atspi_accessible_get_child_count(node, &error);
            if (timedOut(error))
                noAnswer = true;
            clear(&error);
            for (gint index = count - 1; index >= 0 && budget.allowsCall(); --index) {
                if (AtspiAccessible* child = atspi_accessible_get_child_at_index(node, index, &error))
                    stack.append(child);
                clear(&error);
            }
        }
        g_object_unref(node);
    }
    if (found) {
        // The next question for this application's focus starts from it.
        m_state->rememberFocused(found);
        return {m_state->wrap(found), Failure::none};
    }
    return {{}, noAnswer ? Failure::cannotComplete : Failure::noValue};
}

AccessibleElement AtspiAccessibilityService::focusedWindow(const AccessibleElement& application) {
    AtspiAccessible* app = raw(application);
    if (!app)
        return {};
    GError* error = nullptr;
    const gint count = atspi_accessible_get_child_count(app, &error);
    clear(&error);
    AtspiAccessible* fallback = nullptr;
    for (gint index = 0; index < count; ++index) {
        AtspiAccessible* window = atspi_accessible_get_child_at_index(app, index, &error);
        clear(&error);
        if (!window)
            continue;
        if (hasState(window, ATSPI_STATE_ACTIVE)) {
            if (fallback)
                g_object_unref(fallback);
            return m_state->wrap(window);
        }
        if (!fallback && hasState(window, ATSPI_STATE_SHOWING))
            fallback = window;
        else
            g_object_unref(window);
    }
    return m_state->wrap(fallback);
}

AccessibleElement AtspiAccessibilityService::menuBar(const AccessibleElement& application) {
    // The menu bar sits inside a window, a few levels down.
    QList<std::pair<AccessibleElement, int>> queue{{focusedWindow(application), 0}};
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
    return roleName(raw(element), atspiRole);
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
    return m_state->wrap(parentObject);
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
            result.append(m_state->wrap(child));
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
