#include <QApplication>
#include <QFileDialog>
#include <QWindow>

#include <MainApp/Views/Dictionary/DictionaryImportFilePicker.h>

namespace OrvoKeyboard {

DictionaryImportFilePicker::DictionaryImportFilePicker(QObject* parent)
    : QObject(parent) {}

DictionaryImportFilePicker::~DictionaryImportFilePicker() {
    delete m_dialog.data();
}

void DictionaryImportFilePicker::open(QWindow* window, const QStringList& nameFilters, const QUrl& folder) {
    if (m_dialog) {
        m_dialog->raise();
        m_dialog->activateWindow();
        return;
    }
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        Q_EMIT unavailable(QStringLiteral("the program runs without widgets"));
        return;
    }
    auto* dialog = new QFileDialog();
    m_dialog = dialog;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setNameFilters(nameFilters);
    dialog->setDirectoryUrl(folder);
    // Over the main window, which stays blocked while it shows.
    dialog->setWindowModality(Qt::WindowModal);
    if (window) {
        dialog->winId();
        dialog->windowHandle()->setTransientParent(window);
    }
    // The widget dialog names its choice by path only; a portal's is a local path too.
    connect(dialog, &QFileDialog::fileSelected, this,
            [this](const QString& path) { Q_EMIT chosen(QUrl::fromLocalFile(path)); });
    connect(dialog, &QFileDialog::rejected, this, &DictionaryImportFilePicker::cancelled);
    dialog->open();
}

} // namespace OrvoKeyboard
