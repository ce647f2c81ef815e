#include <TestSupport/AccessibleApplication.h>

#include <QDeadlineTimer>
#include <QStringList>
#include <QTest>

#include <atspi/atspi.h>
#include <utility>

namespace TestSupport {

// One reference of an AT-SPI object.
struct AccessibleApplication::Object {
    AtspiAccessible* accessible = nullptr;
    explicit Object(AtspiAccessible* taken)
        : accessible(taken) {}
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    ~Object() {
        if (accessible)
            g_object_unref(accessible);
    }
};

namespace {

using Held = std::unique_ptr<AccessibleApplication::Object>;

QString takeText(gchar* text) {
    const QString value = QString::fromUtf8(text);
    g_free(text);
    return value;
}

// The first object below `root`, depth first, that `matches`; nothing when none does.
template <typename Match>
Held find(AtspiAccessible* root, const Match& matches, int depth = 0) {
    if (depth > 40)
        return {};
    const gint count = atspi_accessible_get_child_count(root, nullptr);
    for (gint index = 0; index < count; ++index) {
        Held child(
            new AccessibleApplication::Object(atspi_accessible_get_child_at_index(root, index, nullptr)));
        if (!child->accessible)
            continue;
        if (matches(child->accessible))
            return child;
        if (Held found = find(child->accessible, matches, depth + 1))
            return found;
    }
    return {};
}

} // namespace

AccessibleApplication::AccessibleApplication(qint64 processID) {
    static const bool initialised = atspi_init() >= 0;
    if (!initialised)
        return;
    Held desktop(new Object(atspi_get_desktop(0)));
    if (!desktop->accessible)
        return;
    const gint count = atspi_accessible_get_child_count(desktop->accessible, nullptr);
    for (gint index = 0; index < count && !m_root; ++index) {
        Held candidate(new Object(atspi_accessible_get_child_at_index(desktop->accessible, index, nullptr)));
        if (candidate->accessible &&
            atspi_accessible_get_process_id(candidate->accessible, nullptr) == guint(processID))
            m_root = std::move(candidate);
    }
}

AccessibleApplication::~AccessibleApplication() = default;
AccessibleApplication::AccessibleApplication(AccessibleApplication&&) noexcept = default;
AccessibleApplication& AccessibleApplication::operator=(AccessibleApplication&&) noexcept = default;

namespace {

Held named(AtspiAccessible* root, const QString& name) {
    return find(root, [&name](AtspiAccessible* object) {
        return takeText(atspi_accessible_get_name(object, nullptr)) == name;
    });
}

} // namespace

std::optional<QString> AccessibleApplication::text(const QString& name) const {
    if (!m_root)
        return std::nullopt;
    const Held field = named(m_root->accessible, name);
    AtspiText* text = field ? atspi_accessible_get_text_iface(field->accessible) : nullptr;
    if (!text)
        return std::nullopt;
    const QString value = takeText(atspi_text_get_text(text, 0, -1, nullptr));
    g_object_unref(text);
    return value;
}

bool AccessibleApplication::setText(const QString& name, const QString& value) const {
    const Held field = m_root ? named(m_root->accessible, name) : Held();
    AtspiEditableText* editable =
        field ? atspi_accessible_get_editable_text_iface(field->accessible) : nullptr;
    if (!editable)
        return false;
    const bool set = atspi_editable_text_set_text_contents(editable, value.toUtf8().constData(), nullptr);
    g_object_unref(editable);
    return set;
}

bool AccessibleApplication::insertText(const QString& name, int position, const QString& value) const {
    const Held field = m_root ? named(m_root->accessible, name) : Held();
    AtspiEditableText* editable =
        field ? atspi_accessible_get_editable_text_iface(field->accessible) : nullptr;
    if (!editable)
        return false;
    const QByteArray utf8 = value.toUtf8();
    const bool inserted =
        atspi_editable_text_insert_text(editable, position, utf8.constData(), int(utf8.size()), nullptr);
    g_object_unref(editable);
    return inserted;
}

namespace {

bool hasState(AtspiAccessible* object, AtspiStateType state) {
    AtspiStateSet* states = atspi_accessible_get_state_set(object);
    const bool has = states && atspi_state_set_contains(states, state);
    if (states)
        g_object_unref(states);
    return has;
}

} // namespace

bool AccessibleApplication::hasActiveWindow() const {
    if (!m_root)
        return false;
    const gint count = atspi_accessible_get_child_count(m_root->accessible, nullptr);
    for (gint index = 0; index < count; ++index) {
        const Held window(
            new Object(atspi_accessible_get_child_at_index(m_root->accessible, index, nullptr)));
        if (window->accessible && hasState(window->accessible, ATSPI_STATE_ACTIVE))
            return true;
    }
    return false;
}

namespace {

void collect(AtspiAccessible* object, int depth, QList<AccessibleApplication::Node>& nodes) {
    if (depth > 40)
        return;
    const gint count = atspi_accessible_get_child_count(object, nullptr);
    for (gint index = 0; index < count; ++index) {
        Held child(
            new AccessibleApplication::Object(atspi_accessible_get_child_at_index(object, index, nullptr)));
        if (!child->accessible)
            continue;
        AccessibleApplication::Node node;
        node.depth = depth;
        node.role = takeText(atspi_accessible_get_role_name(child->accessible, nullptr));
        node.name = takeText(atspi_accessible_get_name(child->accessible, nullptr));
        for (const auto& [state, label] :
             {std::pair{ATSPI_STATE_SHOWING, "showing"}, std::pair{ATSPI_STATE_FOCUSED, "focused"},
              std::pair{ATSPI_STATE_ENABLED, "enabled"}})
            if (hasState(child->accessible, state))
                node.states.append(QLatin1String(label));
        nodes.append(node);
        collect(child->accessible, depth + 1, nodes);
    }
}

} // namespace

QList<AccessibleApplication::Node> AccessibleApplication::nodes() const {
    QList<Node> nodes;
    if (m_root)
        collect(m_root->accessible, 0, nodes);
    return nodes;
}

QString AccessibleApplication::describe() const {
    return describe(nodes());
}

QString AccessibleApplication::describe(const QList<Node>& nodes) {
    QString lines;
    for (const Node& node : nodes)
        lines += QString(node.depth * 2, QLatin1Char(' ')) + node.role + QStringLiteral(" '") + node.name +
                 QStringLiteral("' ") + node.states.join(QLatin1Char(',')) + QLatin1Char('\n');
    return lines;
}

namespace {

// The object that has the input focus and takes typed text (a toolkit may mark its containers focused too).
Held focusedEditable(AtspiAccessible* root) {
    return find(root, [](AtspiAccessible* object) {
        if (!hasState(object, ATSPI_STATE_FOCUSED))
            return false;
        // Toolkits differ in whether a field also offers the editable-text interface.
        const AtspiRole role = atspi_accessible_get_role(object, nullptr);
        if (role == ATSPI_ROLE_ENTRY || role == ATSPI_ROLE_TEXT)
            return true;
        AtspiEditableText* editable = atspi_accessible_get_editable_text_iface(object);
        if (editable)
            g_object_unref(editable);
        return editable != nullptr;
    });
}

} // namespace

std::optional<QString> AccessibleApplication::focusedText() const {
    const Held focused = m_root ? focusedEditable(m_root->accessible) : Held();
    AtspiText* text = focused ? atspi_accessible_get_text_iface(focused->accessible) : nullptr;
    if (!text)
        return std::nullopt;
    const QString value = takeText(atspi_text_get_text(text, 0, -1, nullptr));
    g_object_unref(text);
    return value;
}

bool AccessibleApplication::focusIsEditableText() const {
    return m_root && focusedEditable(m_root->accessible);
}

} // namespace TestSupport

namespace TestSupport {

std::optional<QPoint> AccessibleApplication::middleOf(const QString& name, const QString& roleName) const {
    if (!m_root)
        return std::nullopt;
    const Held target = find(m_root->accessible, [&](AtspiAccessible* object) {
        AtspiStateSet* states = atspi_accessible_get_state_set(object);
        const bool showing = states && atspi_state_set_contains(states, ATSPI_STATE_SHOWING);
        if (states)
            g_object_unref(states);
        return showing && takeText(atspi_accessible_get_name(object, nullptr)) == name &&
               (roleName.isEmpty() || takeText(atspi_accessible_get_role_name(object, nullptr)) == roleName);
    });
    AtspiComponent* component = target ? atspi_accessible_get_component_iface(target->accessible) : nullptr;
    if (!component)
        return std::nullopt;
    AtspiRect* box = atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, nullptr);
    g_object_unref(component);
    if (!box)
        return std::nullopt;
    const std::optional<QPoint> middle =
        box->width > 0 && box->height > 0
            ? std::optional(QPoint(box->x + box->width / 2, box->y + box->height / 2))
            : std::nullopt;
    g_free(box);
    return middle;
}

std::optional<QPoint> AccessibleApplication::settledMiddleOf(const QString& name, const QString& roleName,
                                                             std::chrono::milliseconds limit) const {
    // Each read is answered on the program's main thread, so the reads span turns of its event loop, in
    // which a pending layout pass runs.
    constexpr int equalReads = 5;
    constexpr int pauseMilliseconds = 50;
    const QDeadlineTimer deadline(limit);
    std::optional<QPoint> last;
    int equal = 0;
    while (true) {
        const std::optional<QPoint> now = middleOf(name, roleName);
        const bool held = now && (!last || now == last);
        equal = now && now == last ? equal + 1 : 1;
        last = now;
        if (now && equal >= equalReads)
            return now;
        if (deadline.hasExpired() && !held)
            return std::nullopt;
        QTest::qWait(pauseMilliseconds);
    }
}

} // namespace TestSupport
