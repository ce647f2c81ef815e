#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <MainApp/Views/Dictionary/PackageSearchResult.h>
#include <functional>

namespace OrvoKeyboard {

// The row of one catalogue term package: icon, name, default badge, version, description, term count,
// category, author, up to eight matched terms as chips with the count of the rest, and the switch. It
// writes nothing: a flip of the switch calls `onToggle` once with the new value, and the caller builds the
// row again with the new state. No page places it yet. Main thread.
class PackageRowViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString iconName READ iconName CONSTANT)
    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(bool isDefault READ isDefault CONSTANT)
    Q_PROPERTY(QString defaultBadgeText READ defaultBadgeText CONSTANT)
    Q_PROPERTY(QString versionText READ versionText CONSTANT)
    Q_PROPERTY(QString description READ description CONSTANT)
    Q_PROPERTY(QString termCountText READ termCountText CONSTANT)
    Q_PROPERTY(QString category READ category CONSTANT)
    Q_PROPERTY(QString author READ author CONSTANT)
    Q_PROPERTY(bool isEnabled READ isEnabled CONSTANT)
    Q_PROPERTY(QStringList shownMatchedTerms READ shownMatchedTerms CONSTANT)
    // Empty when every matched term shows.
    Q_PROPERTY(QString moreMatchesText READ moreMatchesText CONSTANT)

public:
    static constexpr int shownMatchLimit = 8;

    PackageRowViewModel(PackageSearchResult result, std::function<void(bool)> onToggle,
                        QObject* parent = nullptr);

    QString iconName() const;
    QString name() const;
    bool isDefault() const;
    QString defaultBadgeText() const;
    QString versionText() const;
    QString description() const;
    // Decodes the package's terms at every read; undecodable terms count 0.
    int termCount() const;
    QString termCountText() const;
    QString category() const;
    QString author() const;
    bool isEnabled() const { return m_result.isEnabled; }
    QStringList shownMatchedTerms() const;
    int moreMatches() const;
    QString moreMatchesText() const;

    // The switch was flipped to `on`.
    Q_INVOKABLE void toggle(bool on);

private:
    PackageSearchResult m_result;
    std::function<void(bool)> m_onToggle;
};

} // namespace OrvoKeyboard
