#include <Shared/Models/AppType.h>

#include <array>
#include <initializer_list>
#include <utility>

namespace OrvoKeyboard::AppTypes {
namespace {

struct Group {
    AppType type;
    std::initializer_list<const char*> words;
};

const std::array<Group, 4> groups{{
    {AppType::ide,
     {"vscode", "xcode", "cursor", "sublime", "jetbrains", "nova", "textmate", "bbedit", "superset"}},
    {AppType::browser, {"safari", "chrome", "firefox", "arc", "edge", "brave", "opera", "vivaldi"}},
    {AppType::chat,
     {"slack", "wechat", "xinwechat", "wework", "wxwork", "wecom", "telegram", "discord", "messages",
      "whatsapp", "teams", "lark", "feishu"}},
    {AppType::terminal, {"terminal", "iterm", "warp", "alacritty", "kitty", "hyper"}},
}};

} // namespace

QString rawValue(AppType type) {
    switch (type) {
    case AppType::ide:
        return QStringLiteral("ide");
    case AppType::browser:
        return QStringLiteral("browser");
    case AppType::chat:
        return QStringLiteral("chat");
    case AppType::terminal:
        return QStringLiteral("terminal");
    case AppType::other:
        return QStringLiteral("other");
    }
    return QStringLiteral("other");
}

std::optional<AppType> fromRawValue(const QString& rawValue) {
    for (AppType type : {AppType::ide, AppType::browser, AppType::chat, AppType::terminal, AppType::other}) {
        if (AppTypes::rawValue(type) == rawValue)
            return type;
    }
    return std::nullopt;
}

AppType detect(const QString& bundleId) {
    const QString lowered = bundleId.toLower();
    for (const Group& group : groups) {
        for (const char* word : group.words) {
            if (lowered.contains(QLatin1String(word)))
                return group.type;
        }
    }
    return AppType::other;
}

} // namespace OrvoKeyboard::AppTypes
