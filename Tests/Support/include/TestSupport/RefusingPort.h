#pragma once

#include <QUrl>

namespace TestSupport {

// A loopback port that refuses every connection: the socket is bound, so no one else takes the port, but
// it never listens. Released when destroyed.
class RefusingPort {
public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;

    quint16 port() const { return m_port; }
    // "http://127.0.0.1:<port><path>".
    QUrl url(const QString& path = QStringLiteral("/api/internal/v1")) const;

private:
    int m_socket = -1;
    quint16 m_port = 0;
};

} // namespace TestSupport
