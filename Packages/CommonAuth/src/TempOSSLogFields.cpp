#include <CommonAuth/TempOSSError.h>
#include <CommonAuth/TempOSSLogFields.h>
#include <CommonKit/URLError.h>

namespace CommonAuth {

const CommonKit::LogCategory& TempOSSLogFields::category() {
    static const CommonKit::LogCategory tempOSS{QStringLiteral("TempOSS")};
    return tempOSS;
}

QString TempOSSLogFields::milliseconds(double seconds) {
    return QString::number(seconds * 1000.0, 'f', 0);
}

QString TempOSSLogFields::wholeSeconds(double seconds) {
    return QString::number(seconds, 'f', 0);
}

QString TempOSSLogFields::region(StorageRegion region) {
    return storageRegionRawValue(region);
}

QString TempOSSLogFields::sanitizeLogField(const QString& text) {
    QString sanitized;
    const auto scalars = text.toUcs4();
    for (const char32_t scalar : scalars) {
        const QChar::Category kind = QChar::category(scalar);
        const bool kept = QChar::isLetterOrNumber(scalar) || kind == QChar::Mark_NonSpacing ||
                          kind == QChar::Mark_SpacingCombining || kind == QChar::Mark_Enclosing ||
                          scalar == U'-' || scalar == U'_' || scalar == U'.' || scalar == U'/' ||
                          scalar == U':';
        if (kept)
            sanitized += QString::fromUcs4(&scalar, 1);
        else
            sanitized += QLatin1Char('_');
    }
    // The first 80 characters (Unicode scalars).
    const auto kept = sanitized.toUcs4();
    if (kept.size() <= 80)
        return sanitized;
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(kept.constData()), 80);
}

QString TempOSSLogFields::privacySafeErrorSummary(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const TempOSSError& uploadError) {
        switch (uploadError.kind()) {
        case TempOSSError::Kind::uploadFailed:
            return QStringLiteral("upload_failed");
        case TempOSSError::Kind::serverError:
            return QStringLiteral("server_%1").arg(uploadError.statusCode());
        case TempOSSError::Kind::networkError:
            return QStringLiteral("network_error");
        case TempOSSError::Kind::fileTooLarge:
            return QStringLiteral("file_too_large");
        case TempOSSError::Kind::unsupportedContentType:
            return QStringLiteral("unsupported_content_type");
        case TempOSSError::Kind::notConfigured:
            return QStringLiteral("not_configured");
        case TempOSSError::Kind::unauthorized:
            return QStringLiteral("unauthorized");
        case TempOSSError::Kind::invalidResponse:
            break;
        }
        return QStringLiteral("invalid_response");
    } catch (const CommonKit::URLError& urlError) {
        return QStringLiteral("url_error_%1").arg(urlError.errorCode());
    } catch (const std::exception& other) {
        return CommonKit::Error::typeName(typeid(other));
    } catch (...) {
        return QStringLiteral("unknown");
    }
}

} // namespace CommonAuth
