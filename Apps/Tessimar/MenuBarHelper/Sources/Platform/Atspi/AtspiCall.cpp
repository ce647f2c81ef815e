#include <CommonKit/LogKit.h>

#include <Platform/Atspi/AtspiCall.h>

#undef signals
#include <atspi/atspi.h>

namespace OrvoKeyboardHelper::AtspiCall {
namespace {

const CommonKit::LogCategory atspiCallLog{QStringLiteral("Atspi")};

} // namespace

QString takeString(gchar* text) {
    if (!text)
        return {};
    QString result = QString::fromUtf8(text);
    g_free(text);
    return result;
}

bool timedOut(const GError* error) {
    if (!error || !error->message)
        return false;
    const QString message = QString::fromUtf8(error->message);
    return message.contains(QLatin1String("reply"), Qt::CaseInsensitive) ||
           message.contains(QLatin1String("timeout"), Qt::CaseInsensitive);
}

void clear(GError** error) {
    if (!*error)
        return;
    if (timedOut(*error))
        CommonKit::logWarning(QStringLiteral("AT-SPI call timed out"), atspiCallLog);
    g_clear_error(error);
}

std::optional<QString> readText(AtspiText* text, int from, int to) {
    GError* error = nullptr;
    gchar* read = atspi_text_get_text(text, from, to, &error);
    const bool failed = error != nullptr || !read;
    clear(&error);
    QString result = takeString(read);
    if (failed)
        return std::nullopt;
    // GTK 4 answers a read to the end (-1) with nothing: a text that reads empty so is read to its count.
    if (to < 0 && result.isEmpty()) {
        const gint count = atspi_text_get_character_count(text, &error);
        const bool counted = error == nullptr;
        clear(&error);
        if (counted && count > from)
            return readText(text, from, count);
    }
    return result;
}

bool hasState(AtspiAccessible* object, AtspiStateType state) {
    AtspiStateSet* states = atspi_accessible_get_state_set(object);
    if (!states)
        return false;
    const bool present = atspi_state_set_contains(states, state);
    g_object_unref(states);
    return present;
}

} // namespace OrvoKeyboardHelper::AtspiCall
