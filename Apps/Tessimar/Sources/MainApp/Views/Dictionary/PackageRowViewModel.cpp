#include <TessimarCore/Models/LocalizedStrings.h>

#include <MainApp/Views/Dictionary/PackageRowViewModel.h>
#include <algorithm>

namespace OrvoKeyboard {

namespace {
QString packageRowText(const QString& key, const QStringList& arguments = {}) {
    return TessimarCore::LocalizedStrings::localized(key, arguments);
}
} // namespace

PackageRowViewModel::PackageRowViewModel(PackageSearchResult result, std::function<void(bool)> onToggle,
                                         QObject* parent)
    : QObject(parent)
    , m_result(std::move(result))
    , m_onToggle(std::move(onToggle)) {}

QString PackageRowViewModel::iconName() const {
    return m_result.package->iconName;
}

QString PackageRowViewModel::name() const {
    return m_result.package->localizedName();
}

bool PackageRowViewModel::isDefault() const {
    return m_result.package->isDefault;
}

QString PackageRowViewModel::defaultBadgeText() const {
    return packageRowText(QStringLiteral("packages.default"));
}

QString PackageRowViewModel::versionText() const {
    return packageRowText(QStringLiteral("packages.version %@"),
                          {QString::number(m_result.package->version)});
}

QString PackageRowViewModel::description() const {
    return m_result.package->localizedDescription();
}

int PackageRowViewModel::termCount() const {
    return int(m_result.package->terms().size());
}

QString PackageRowViewModel::termCountText() const {
    return TessimarCore::LocalizedStrings::localizedCount(QStringLiteral("packages.termCount %@"),
                                                          termCount(), {QString::number(termCount())});
}

QString PackageRowViewModel::category() const {
    return m_result.package->localizedCategory();
}

QString PackageRowViewModel::author() const {
    return m_result.package->author;
}

QStringList PackageRowViewModel::shownMatchedTerms() const {
    return m_result.matchedTerms.first(std::min<qsizetype>(shownMatchLimit, m_result.matchedTerms.size()));
}

int PackageRowViewModel::moreMatches() const {
    return int(m_result.matchedTerms.size() - shownMatchedTerms().size());
}

QString PackageRowViewModel::moreMatchesText() const {
    const int rest = moreMatches();
    return rest >= 1 ? packageRowText(QStringLiteral("packages.moreMatches %@"), {QString::number(rest)})
                     : QString();
}

void PackageRowViewModel::toggle(bool on) {
    if (m_onToggle)
        m_onToggle(on);
}

} // namespace OrvoKeyboard
