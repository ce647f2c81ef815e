#pragma once

#include <QByteArray>
#include <QSocketNotifier>

#include <functional>

namespace TestSupport {

// A test window program's line protocol with the test that started it: reports go to standard output, one
// line each, flushed at once; commands arrive on standard input, one line each, while the event loop runs,
// and each is answered "done <command>" once its handler returned. The program quits when standard input
// closes.
class ParentPipe {
public:
    using Handler = std::function<void(const QByteArray& command)>;

    explicit ParentPipe(Handler handler);
    ParentPipe(const ParentPipe&) = delete;
    ParentPipe& operator=(const ParentPipe&) = delete;

    static void report(const QByteArray& line);

private:
    void readCommands();

    Handler m_handler;
    QSocketNotifier m_input;
    QByteArray m_pending;
};

} // namespace TestSupport
