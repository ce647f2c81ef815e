#include "HttpDelivery.h"

#include <QNetworkReply>

namespace AnalyticsKit::detail {

Delivery deliveryOf(QNetworkReply& reply) {
    const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 200 && status < 300 && reply.error() == QNetworkReply::NoError)
        return Delivery::accepted;
    if (status >= 400 && status < 500 && status != 408 && status != 429)
        return Delivery::rejected;
    return Delivery::refusedForNow;
}

} // namespace AnalyticsKit::detail
