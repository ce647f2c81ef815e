#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace TessimarCore {

// Which languages the user prefers, in order, how language tags are written for the speech service, and
// the small language-identifier tests the punctuation and output-variant rules share. Every call reads
// the current preferences; safe from any thread.
class PreferredLanguagesResolver {
public:
    static constexpr int maxWirePreferredLanguages = 8;

    // The three sources of preferred languages, in merge order.
    struct Sources {
        // Qt's list for this process (from the locale environment).
        QStringList process;
        // The languages the application chose for its interface, if it chose any.
        QStringList application;
        // The user's language preference of the desktop session: LANGUAGE, then LC_ALL, LC_MESSAGES,
        // LANG (the first one set).
        QStringList user;
    };

    static Sources platformSources();
    // Sets the application source (the interface languages the application applied).
    static void setApplicationLanguages(const QStringList& languages);

    // The three sources merged in order without exact duplicates; ["en"] when all are empty.
    static QStringList resolved();
    static QStringList resolved(const Sources& sources);
    // The user source alone, or none when it is empty.
    static std::optional<QStringList> resolvedRaw();
    static std::optional<QStringList> wirePreferredLanguages();
    // At most eight distinct canonical tags, in order; none when nothing survives.
    static std::optional<QStringList> wirePreferredLanguages(const std::optional<QStringList>& tags);
    // language[-Script][-REGION], or none for grandfathered, malformed and undetermined tags.
    static std::optional<QString> normalizedWireTag(const QString& tag);
    // Trimmed, "_" replaced by "-", lower-cased; none when absent or empty.
    static std::optional<QString> normalizedIdentifier(const std::optional<QString>& tag);

    static bool isChineseIdentifier(const QString& tag);
    // Japanese or Korean.
    static bool isKnownNonChineseCJKIdentifier(const QString& tag);
    static bool isSimplifiedChineseIdentifier(const QString& tag);
};

} // namespace TessimarCore
