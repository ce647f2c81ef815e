#pragma once

#include <TessimarCore/InputAbstraction/ShortcutConfiguration.h>

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <optional>

namespace OrvoKeyboard {

class InterProcessChannel;

// The strip of shortcut hints under the dashboard: recording, hands-free and translation while each is
// switched on, and always cancelling, each with the key caps of its main shortcut (the action's preset
// when its list is empty). The configuration is read from the shared suite when the card is made and
// again on each "reloadShortcutConfiguration" command the channel brings; the card never writes it.
// Main thread.
class ShortcutsHintCardViewModel : public QObject {
    Q_OBJECT
    // Each item: "icon", "tint" ("blue", "orange", "purple" or "secondary"), "title" and "keys".
    Q_PROPERTY(QVariantList items READ itemsValue NOTIFY itemsChanged)

public:
    struct Item {
        QString icon;
        QString tint;
        QString title;
        QStringList keys;

        friend bool operator==(const Item&, const Item&) = default;
    };

    struct Collaborators {
        // The suite the configuration is read from; default AppConfig::appGroupId().
        std::optional<QString> suiteName;
        // Where the reload command arrives; none: it never does.
        InterProcessChannel* channel = nullptr;
    };

    static inline const QString reloadCommand = QStringLiteral("reloadShortcutConfiguration");

    explicit ShortcutsHintCardViewModel(Collaborators collaborators, QObject* parent = nullptr);

    const TessimarCore::ShortcutConfiguration& configuration() const { return m_configuration; }

    static QList<Item> items(const TessimarCore::ShortcutConfiguration& configuration);
    // The channel's notification is the command to read the configuration again.
    static bool isReloadCommand(const QString& name, const std::optional<QString>& object);

Q_SIGNALS:
    void itemsChanged();

private:
    QVariantList itemsValue() const;

    QString m_suiteName;
    TessimarCore::ShortcutConfiguration m_configuration;
};

} // namespace OrvoKeyboard
