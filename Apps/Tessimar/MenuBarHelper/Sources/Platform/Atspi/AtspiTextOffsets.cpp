#include <Platform/Atspi/AtspiCall.h>
#include <Platform/Atspi/AtspiTextOffsets.h>

#undef signals
#include <algorithm>
#include <atspi/atspi.h>

namespace OrvoKeyboardHelper {
namespace {

QByteArray busName(AtspiAccessible* object) {
    const AtspiApplication* application = object ? object->parent.app : nullptr;
    return application && application->bus_name ? QByteArray(application->bus_name) : QByteArray();
}

bool hasSurrogates(const QString& text) {
    return std::any_of(text.cbegin(), text.cend(), [](QChar unit) { return unit.isSurrogate(); });
}

} // namespace

std::optional<bool> AtspiTextOffsets::known(AtspiAccessible* object) const {
    const auto found = m_countsUtf16.constFind(busName(object));
    if (found == m_countsUtf16.constEnd())
        return std::nullopt;
    return *found;
}

bool AtspiTextOffsets::countsUtf16(AtspiAccessible* object) {
    if (const std::optional<bool> answer = known(object))
        return *answer;
    // The toolkit is a property of the application's root, which libatspi holds once it met the
    // application on the desktop; without it the way up is walked.
    AtspiApplication* application = object->parent.app;
    GError* error = nullptr;
    AtspiAccessible* root = application && application->root
                                ? static_cast<AtspiAccessible*>(g_object_ref(application->root))
                                : atspi_accessible_get_application(object, &error);
    bool answered = root && !error;
    AtspiCall::clear(&error);
    const QString toolkit =
        root ? AtspiCall::takeString(atspi_accessible_get_toolkit_name(root, &error)) : QString();
    answered = answered && !error;
    AtspiCall::clear(&error);
    if (root)
        g_object_unref(root);
    const bool utf16 = toolkit.compare(QLatin1String("Qt"), Qt::CaseInsensitive) == 0;
    if (answered && !busName(object).isEmpty())
        m_countsUtf16.insert(busName(object), utf16);
    return utf16;
}

std::optional<QString> AtspiTextOffsets::text(AtspiAccessible* object, AtspiText* text, qint64 from,
                                              qint64 to) {
    if (known(object) == true)
        return AtspiCall::readText(text, int(from), int(to));
    // Counted in characters, the text up to `to` holds at least `to` UTF-16 units.
    const std::optional<QString> head = AtspiCall::readText(text, 0, int(to));
    if (!head)
        return std::nullopt;
    return to < 0 ? head->mid(from) : head->mid(from, to - from);
}

std::optional<QList<qint64>> AtspiTextOffsets::toUtf16(AtspiAccessible* object, AtspiText* text,
                                                       const QList<int>& points) {
    QList<qint64> result(points.cbegin(), points.cend());
    const int last = points.isEmpty() ? 0 : *std::max_element(points.cbegin(), points.cend());
    if (known(object) == true || last <= 0)
        return result;
    const std::optional<QString> head = AtspiCall::readText(text, 0, last);
    if (!head)
        return std::nullopt;
    if (!hasSurrogates(*head) || countsUtf16(object))
        return result;
    for (qint64& point : result) {
        qint64 index = 0;
        for (qint64 seen = 0; seen < point && index < head->size(); ++seen)
            index += (head->at(index).isHighSurrogate() && index + 1 < head->size()) ? 2 : 1;
        point = index;
    }
    return result;
}

} // namespace OrvoKeyboardHelper
