#pragma once

class QNetworkReply;

namespace AnalyticsKit::detail {

// What became of something posted to a collecting service.
enum class Delivery {
    accepted,      // 2xx
    rejected,      // a 4xx other than 408 and 429: it will never be taken, so it is dropped
    refusedForNow, // no connection, time-out, 408, 429 or 5xx: kept and sent again later
};

Delivery deliveryOf(QNetworkReply& reply);

} // namespace AnalyticsKit::detail
