#pragma once

#include <QObject>
#include <QString>

#include <MainApp/Services/StoreFolderProbe.h>

namespace OrvoKeyboard {

// The message that the program cannot start because its store could not be opened: the title, why in
// the user's words (the folder is read-only, its disk is full, the program may not write there, or the
// store itself could not be opened), the folder where the program keeps its data, and Quit. Main thread.
class StoreOpenFailureViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString message READ message CONSTANT)
    Q_PROPERTY(QString folder READ folder CONSTANT)
    Q_PROPERTY(QString quitTitle READ quitTitle CONSTANT)

public:
    StoreOpenFailureViewModel(QString folder, StoreFolderProbe::Cause cause, QObject* parent = nullptr);

    QString title() const;
    QString message() const;
    QString folder() const { return m_folder; }
    QString quitTitle() const;

    Q_INVOKABLE void quit();

Q_SIGNALS:
    void quitRequested();

private:
    QString m_folder;
    StoreFolderProbe::Cause m_cause;
};

} // namespace OrvoKeyboard
