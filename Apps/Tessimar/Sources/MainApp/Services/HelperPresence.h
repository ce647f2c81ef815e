#pragma once

#include <QObject>

#include <functional>

namespace OrvoKeyboard {

// Whether the helper runs, as the program that launches it knows it, for the views that show it:
// changed() follows every event that may change the answer (a helper process ended, the helper's bus
// name changed owner, a launch or restart began or ended). A helper the program is restarting counts as
// running, so the program's own restart never reads as a helper gone. Main thread only.
class HelperPresence : public QObject {
    Q_OBJECT

public:
    explicit HelperPresence(std::function<bool()> helperRuns, QObject* parent = nullptr)
        : QObject(parent)
        , m_helperRuns(std::move(helperRuns)) {}

    bool helperRuns() const { return m_helperRuns(); }
    void notifyChanged() { Q_EMIT changed(); }

Q_SIGNALS:
    void changed();

private:
    std::function<bool()> m_helperRuns;
};

} // namespace OrvoKeyboard
