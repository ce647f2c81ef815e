#include "../KeyboardSession/TextTable.h"

#include <TessimarCore/Models/OrvoEcho/OrvoEchoErrorCode.h>
#include <TessimarCore/Models/OrvoEcho/OrvoEchoFailureCategory.h>
#include <TessimarCore/Models/OrvoEcho/OrvoEchoRetryKind.h>

namespace TessimarCore {
namespace {

using Category = OrvoEchoFailureCategory;
using Code = OrvoEchoErrorCode;

constexpr detail::TextTable<Category, 19> categories{{
    {Category::unknown, "unknown"},
    {Category::invalidRequest, "invalidRequest"},
    {Category::authentication, "authentication"},
    {Category::accountRequired, "accountRequired"},
    {Category::bundleNotEligible, "bundleNotEligible"},
    {Category::featureUnavailable, "featureUnavailable"},
    {Category::webSearchUnavailable, "webSearchUnavailable"},
    {Category::turnConflict, "turnConflict"},
    {Category::sessionInProgress, "sessionInProgress"},
    {Category::turnInProgress, "turnInProgress"},
    {Category::sessionExpired, "sessionExpired"},
    {Category::turnLimitReached, "turnLimitReached"},
    {Category::retryLimitReached, "retryLimitReached"},
    {Category::backendTemporarilyUnavailable, "backendTemporarilyUnavailable"},
    {Category::networkOrUpstream, "networkOrUpstream"},
    {Category::emptyReply, "emptyReply"},
    {Category::protocolFailure, "protocolFailure"},
    {Category::payloadLimit, "payloadLimit"},
    {Category::cancelled, "cancelled"},
}};

constexpr detail::TextTable<OrvoEchoRetryKind, 3> retryKinds{{
    {OrvoEchoRetryKind::sameTurn, "sameTurn"},
    {OrvoEchoRetryKind::newCapture, "newCapture"},
    {OrvoEchoRetryKind::noRetry, "noRetry"},
}};

constexpr detail::TextTable<Code, 8> errorCodes{{
    {Code::fullAccessRequired, "fullAccessRequired"},
    {Code::authenticationRequired, "authenticationRequired"},
    {Code::noSpeech, "noSpeech"},
    {Code::captureBusy, "captureBusy"},
    {Code::captureCancelled, "captureCancelled"},
    {Code::replyCancelled, "replyCancelled"},
    {Code::replyUnavailable, "replyUnavailable"},
    {Code::connectionLost, "connectionLost"},
}};

} // namespace

QString rawValue(Category category) {
    return detail::textOf(categories, category);
}

std::optional<Category> orvoEchoFailureCategoryFromRawValue(const QString& text) {
    return detail::valueOf(categories, text);
}

QString rawValue(OrvoEchoRetryKind kind) {
    return detail::textOf(retryKinds, kind);
}

std::optional<OrvoEchoRetryKind> orvoEchoRetryKindFromRawValue(const QString& text) {
    return detail::valueOf(retryKinds, text);
}

QString rawValue(Code code) {
    return detail::textOf(errorCodes, code);
}

std::optional<Code> orvoEchoErrorCodeFromRawValue(const QString& text) {
    return detail::valueOf(errorCodes, text);
}

bool allowsReplyRetry(Code code) {
    return code == Code::replyCancelled || code == Code::replyUnavailable || code == Code::connectionLost;
}

bool allowsCaptureRetry(Code code) {
    return code == Code::noSpeech || code == Code::captureBusy || code == Code::captureCancelled;
}

} // namespace TessimarCore
