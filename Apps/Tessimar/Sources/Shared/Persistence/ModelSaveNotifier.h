#pragma once

#include <Shared/Persistence/ModelSaveNotice.h>

#include <QObject>

namespace OrvoKeyboard {

// The process-wide notice of store saves: every context posts one after each save that changed rows,
// on the thread that saved. Receivers on other threads get it queued on their own thread, so the main
// thread hears worker saves on a later turn of its event loop. Thread-safe.
class ModelSaveNotifier : public QObject {
    Q_OBJECT

public:
    static ModelSaveNotifier& shared();

    void post(const ModelSaveNotice& notice);
    // Tells every observer of `container` that any of its rows may have changed.
    void postAllInvalidated(const std::shared_ptr<const ModelContainer>& container);

Q_SIGNALS:
    void didSave(const OrvoKeyboard::ModelSaveNotice& notice);

private:
    ModelSaveNotifier();
};

} // namespace OrvoKeyboard
