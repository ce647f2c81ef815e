#pragma once

#include <QCoroTask>
#include <QString>

#include <functional>

namespace CommonAuth {

// A replaceable source of the bearer token a service client sends; it may throw, and the client passes
// its error on unchanged.
using TokenProvider = std::function<QCoro::Task<QString>()>;

} // namespace CommonAuth
