#pragma once

#include <QNetworkAccessManager>

namespace CommonAuth {

// The network access the process-wide clients share; created on first use on the main thread.
QNetworkAccessManager& sharedSession();

} // namespace CommonAuth
