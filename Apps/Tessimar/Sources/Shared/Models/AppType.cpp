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

// Each group holds the words of other platforms' identifiers first, then those of Linux desktop entries
// and window classes; words are long enough not to hit unrelated identities.
const std::array<Group, 4> groups{{
    {AppType::ide,
     {"vscode",       "xcode",    "cursor",        "sublime",      "jetbrains", "nova",
      "textmate",     "bbedit",   "superset",      "visualstudio", "vscodium",  "code-oss",
      "qtcreator",    "kdevelop", "gnome.builder", "intellij",     "pycharm",   "android-studio",
      "org.kde.kate", "geany",    "emacs",         "gvim",         "neovide",   "dev.zed"}},
    {AppType::browser,
     {"safari", "chrome", "firefox", "arc", "edge", "brave", "opera", "vivaldi", "chromium", "librewolf",
      "epiphany", "falkon", "qutebrowser", "midori"}},
    {AppType::chat,
     {"slack",      "wechat",          "xinwechat", "wework",     "wxwork", "wecom",   "telegram",
      "discord",    "messages",        "whatsapp",  "teams",      "lark",   "feishu",  "signal-desktop",
      "org.signal", "element-desktop", "im.riot",   "mattermost", "zulip",  "hexchat", "pidgin",
      "skype"}},
    {AppType::terminal,
     {"terminal", "iterm", "warp", "alacritty", "kitty", "hyper", "konsole", "xterm", "rxvt", "tilix",
      "terminator", "guake", "yakuake", "wezterm", "ptyxis", "codeberg.dnkl.foot"}},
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
