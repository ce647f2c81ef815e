#include <TessimarCore/Models/AlertContent.h>
#include <TessimarCore/Models/AlertType.h>

#include <utility>

namespace TessimarCore {
namespace {

using namespace std::chrono_literals;
using Style = AlertButton::Style;

struct Row {
    const char* rawValue;
    AlertPriority::Value priority;
    std::chrono::milliseconds duration; // 0: stays
    bool blocking;
    const char* oneTimeKey;
    bool hasBody;
};

// In case order.
constexpr std::array<Row, 20> rows{{
    {"transcript_cancelled", AlertPriority::important, 3s, false, nullptr, false},
    {"transcription_error", AlertPriority::critical, 0s, false, nullptr, true},
    {"multiple_cancelled", AlertPriority::important, 4s, false, nullptr, false},
    {"previous_pending", AlertPriority::critical, 0s, false, nullptr, true},
    {"last_minute", AlertPriority::important, 5s, false, nullptr, true},
    {"input_duration_exceeded", AlertPriority::important, 4s, false, nullptr, false},
    {"accessibility_required", AlertPriority::system, 0s, true, nullptr, true},
    {"microphone_permission_required", AlertPriority::system, 0s, true, nullptr, true},
    {"microphone_access_denied", AlertPriority::system, 0s, true, nullptr, true},
    {"access_denied", AlertPriority::system, 0s, true, nullptr, true},
    {"no_network", AlertPriority::important, 0s, true, nullptr, true},
    {"poor_network", AlertPriority::important, 4s, false, nullptr, false},
    {"authentication_required", AlertPriority::system, 0s, true, nullptr, true},
    {"auto_language_detection", AlertPriority::feature, 3s, false,
     "OrvoKeyboard.Alert.AutoLanguageDetectionShown", false},
    {"dictionary_auto_added", AlertPriority::feature, 3s, false, nullptr, false},
    {"selected_text", AlertPriority::feature, 3s, false, nullptr, false},
    {"microphone_device_info", AlertPriority::informational, 3s, false,
     "OrvoKeyboard.Alert.MicrophoneDeviceInfoShown", false},
    {"update_available", AlertPriority::system, 0s, false, nullptr, true},
    {"update_required", AlertPriority::system, 0s, true, nullptr, true},
    {"click_to_copy", AlertPriority::informational, 5s, false, nullptr, false},
}};

const Row& row(AlertType type) {
    return rows[static_cast<std::size_t>(static_cast<AlertType::Value>(type))];
}

AlertButton button(const char* id, const char* titleKey, Style style, AlertAction action) {
    return {QString::fromLatin1(id), QString::fromLatin1(titleKey), style, action};
}

} // namespace

const std::array<AlertType, 20>& AlertType::allCases() {
    static const std::array<AlertType, 20> cases = []<std::size_t... index>(std::index_sequence<index...>) {
        return std::array<AlertType, 20>{AlertType(static_cast<Value>(index))...};
    }(std::make_index_sequence<20>());
    return cases;
}

std::optional<AlertType> AlertType::fromRawValue(const QString& rawValue) {
    for (const AlertType type : allCases()) {
        if (type.rawValue() == rawValue)
            return type;
    }
    return std::nullopt;
}

QString AlertType::rawValue() const {
    return QString::fromLatin1(row(*this).rawValue);
}

QString AlertType::titleKey() const {
    return QStringLiteral("alert.") + rawValue() + QStringLiteral(".title");
}

std::optional<QString> AlertType::descriptionKey() const {
    if (!row(*this).hasBody)
        return std::nullopt;
    return QStringLiteral("alert.") + rawValue() + QStringLiteral(".description");
}

std::optional<std::chrono::milliseconds> AlertType::duration() const {
    const auto duration = row(*this).duration;
    if (duration == 0s)
        return std::nullopt;
    return duration;
}

AlertPriority AlertType::priority() const {
    return row(*this).priority;
}

bool AlertType::isBlocking() const {
    return row(*this).blocking;
}

std::optional<QString> AlertType::oneTimeDefaultsKey() const {
    if (const char* key = row(*this).oneTimeKey)
        return QString::fromLatin1(key);
    return std::nullopt;
}

QList<AlertButton> AlertType::buttons() const {
    const AlertButton retry = button("retry", "alert.button.retry", Style::primary, AlertAction::retry);
    const AlertButton history =
        button("history", "alert.button.openHistory", Style::secondary, AlertAction::openHistory);
    const AlertButton settings =
        button("openSettings", "alert.button.openSettings", Style::primary, AlertAction::openSettings);
    switch (m_value) {
    case transcriptCancelled:
        return {button("undo", "alert.button.undo", Style::primary, AlertAction::undo)};
    case transcriptionError:
    case previousPending:
        return {retry, history};
    case multipleCancelled:
        return {button("undo", "alert.button.undoAll", Style::primary, AlertAction::undo)};
    case accessibilityRequired:
    case microphonePermissionRequired:
    case microphoneAccessDenied:
    case accessDenied:
        return {settings};
    case noNetwork:
        return {retry};
    case authenticationRequired:
        return {button("signIn", "alert.button.signIn", Style::primary, AlertAction::signIn)};
    case updateAvailable:
        return {button("restart", "alert.button.restart", Style::primary, AlertAction::restart),
                button("dismiss", "alert.button.later", Style::secondary, AlertAction::dismiss)};
    case updateRequired:
        return {button("restart", "common.update", Style::primary, AlertAction::restart)};
    case clickToCopy:
        return {button("copy", "alert.button.copy", Style::primary, AlertAction::copy)};
    default:
        return {};
    }
}

std::optional<AlertAction> AlertAction::fromRawValue(const QString& rawValue) {
    for (const Value action :
         {undo, retry, openHistory, openSettings, signIn, restart, copy, cancel, dismiss}) {
        if (AlertAction(action).rawValue() == rawValue)
            return AlertAction(action);
    }
    return std::nullopt;
}

QString AlertAction::rawValue() const {
    switch (m_value) {
    case undo:
        return QStringLiteral("undo");
    case retry:
        return QStringLiteral("retry");
    case openHistory:
        return QStringLiteral("openHistory");
    case openSettings:
        return QStringLiteral("openSettings");
    case signIn:
        return QStringLiteral("signIn");
    case restart:
        return QStringLiteral("restart");
    case copy:
        return QStringLiteral("copy");
    case cancel:
        return QStringLiteral("cancel");
    case dismiss:
        break;
    }
    return QStringLiteral("dismiss");
}

std::optional<QString> AlertAction::notificationName() const {
    if (m_value == cancel || m_value == dismiss)
        return std::nullopt;
    QString name = rawValue();
    name[0] = name[0].toUpper();
    return QStringLiteral("OrvoKeyboard.AlertAction.") + name;
}

AlertContent::AlertContent(AlertType alertType, QString title, std::optional<QString> description,
                           QList<AlertButton> alertButtons, QMap<QString, QString> values)
    : id(QUuid::createUuid())
    , type(alertType)
    , titleKey(std::move(title))
    , descriptionKey(std::move(description))
    , buttons(std::move(alertButtons))
    , metadata(std::move(values)) {}

} // namespace TessimarCore
