#include <Shared/Persistence/ModelSaveNotifier.h>

namespace OrvoKeyboard {

bool ModelSaveNotice::isFrom(const ModelContainer* other) const {
    const auto own = container.lock();
    return own && own.get() == other;
}

bool ModelSaveNotice::touches(const QString& entityName) const {
    if (allInvalidated)
        return true;
    const auto it = changesByEntity.constFind(entityName);
    return it != changesByEntity.constEnd() &&
           (!it->inserted.isEmpty() || !it->updated.isEmpty() || !it->deleted.isEmpty());
}

ModelSaveNotifier::ModelSaveNotifier() {
    qRegisterMetaType<ModelSaveNotice>();
}

ModelSaveNotifier& ModelSaveNotifier::shared() {
    static ModelSaveNotifier notifier;
    return notifier;
}

void ModelSaveNotifier::post(const ModelSaveNotice& notice) {
    Q_EMIT didSave(notice);
}

void ModelSaveNotifier::postAllInvalidated(const std::shared_ptr<const ModelContainer>& container) {
    ModelSaveNotice notice;
    notice.container = container;
    notice.allInvalidated = true;
    post(notice);
}

} // namespace OrvoKeyboard
