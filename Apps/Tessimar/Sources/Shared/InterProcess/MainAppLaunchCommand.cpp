#include <CommonKit/DecodingError.h>
#include <CommonKit/LogKit.h>
#include <CommonKit/ReferenceDate.h>
#include <CommonKit/UuidText.h>
#include <Shared/InterProcess/MainAppLaunchCommand.h>
#include <Shared/Support/JsonFields.h>

#include <array>

namespace OrvoKeyboard {
namespace {

const CommonKit::LogCategory mainAppLaunchCommandLog{QStringLiteral("MainApp")};

using Command = MainAppLaunchCommand::Command;

const std::array<std::pair<Command, const char*>, 7> commandNames{{
    {Command::showDashboard, "showDashboard"},
    {Command::showMainWindow, "showMainWindow"},
    {Command::showAccount, "showAccount"},
    {Command::showHistory, "showHistory"},
    {Command::showDictionary, "showDictionary"},
    {Command::showSettings, "showSettings"},
    {Command::checkForUpdates, "checkForUpdates"},
}};

} // namespace

QString MainAppLaunchCommand::rawValue(Command command) {
    for (const auto& [value, name] : commandNames) {
        if (value == command)
            return QLatin1String(name);
    }
    return {};
}

std::optional<MainAppLaunchCommand::Command>
MainAppLaunchCommand::commandFromRawValue(const QString& rawValue) {
    for (const auto& [value, name] : commandNames) {
        if (rawValue == QLatin1String(name))
            return value;
    }
    return std::nullopt;
}

std::optional<MainAppLaunchCommand::SidebarDestination> MainAppLaunchCommand::destination(Command command) {
    switch (command) {
    case Command::showDashboard:
        return SidebarDestination::dashboard;
    case Command::showAccount:
        return SidebarDestination::account;
    case Command::showHistory:
        return SidebarDestination::history;
    case Command::showDictionary:
        return SidebarDestination::dictionary;
    case Command::showSettings:
        return SidebarDestination::settings;
    default:
        return std::nullopt;
    }
}

QVariantMap MainAppLaunchCommand::userInfo() const {
    QVariantMap info{{QStringLiteral("command"), rawValue(command)},
                     {QStringLiteral("requestID"), CommonKit::uuidText(id)}};
    if (source)
        info.insert(QStringLiteral("source"), *source);
    return info;
}

QJsonObject MainAppLaunchCommand::toJson() const {
    QJsonObject object{
        {QStringLiteral("id"), CommonKit::uuidText(id)},
        {QStringLiteral("command"), rawValue(command)},
        {QStringLiteral("createdAt"), CommonKit::ReferenceDate::secondsSinceReference(createdAt)},
    };
    if (source)
        object.insert(QStringLiteral("source"), *source);
    return object;
}

MainAppLaunchCommand MainAppLaunchCommand::fromJson(const QJsonObject& object) {
    using namespace JsonFields;
    const auto command = commandFromRawValue(requiredString(object, QStringLiteral("command")));
    if (!command)
        throw CommonKit::DecodingError(QStringLiteral("unknown launch command"));
    const QDateTime createdAt = CommonKit::ReferenceDate::fromSecondsSinceReference(
        requiredDouble(object, QStringLiteral("createdAt")));
    // Its age decides whether it still runs, so a command without a real date is not one.
    if (!createdAt.isValid())
        throw CommonKit::DecodingError(QStringLiteral("launch command date out of range"));
    return MainAppLaunchCommand{
        .id = requiredUuid(object, QStringLiteral("id")),
        .command = *command,
        .source = optionalString(object, QStringLiteral("source")),
        .createdAt = createdAt,
    };
}

void MainAppLaunchCommand::save(const MainAppLaunchCommand& command,
                                const std::shared_ptr<CommonSettings::UserDefaults>& defaults) {
    if (defaults)
        defaults->set(JsonFields::serialize(command.toJson()), pendingKey);
}

std::optional<MainAppLaunchCommand>
MainAppLaunchCommand::load(const std::shared_ptr<CommonSettings::UserDefaults>& defaults) {
    if (!defaults)
        return std::nullopt;
    const auto data = defaults->data(pendingKey);
    if (!data)
        return std::nullopt;
    try {
        return fromJson(JsonFields::parseObject(*data));
    } catch (const CommonKit::DecodingError&) {
        return std::nullopt;
    }
}

std::optional<MainAppLaunchCommand>
MainAppLaunchCommand::takePending(const std::shared_ptr<CommonSettings::UserDefaults>& defaults,
                                  const QString& reason, const QDateTime& now) {
    const auto pending = load(defaults);
    if (!pending)
        return std::nullopt;
    const qint64 ageMs = pending->createdAt.msecsTo(now);
    const QString loggedAge = QString::number(std::max<qint64>(ageMs, 0));
    const QString requestId = CommonKit::uuidText(pending->id);
    defaults->removeObject(pendingKey);
    if (ageMs > maximumAgeSeconds * 1000) {
        CommonKit::logWarning(QStringLiteral("Dropping stale pending Main App command: request_id=") +
                                  requestId + QStringLiteral(" command=") + rawValue(pending->command) +
                                  QStringLiteral(" age_ms=") + loggedAge + QStringLiteral(" reason=") +
                                  reason,
                              mainAppLaunchCommandLog);
        return std::nullopt;
    }
    CommonKit::logInfo(QStringLiteral("Consuming pending Main App command: request_id=") + requestId +
                           QStringLiteral(" command=") + rawValue(pending->command) +
                           QStringLiteral(" source=") + pending->source.value_or(QStringLiteral("nil")) +
                           QStringLiteral(" age_ms=") + loggedAge + QStringLiteral(" reason=") + reason,
                       mainAppLaunchCommandLog);
    return pending;
}

} // namespace OrvoKeyboard
