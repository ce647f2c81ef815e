#include <CommonKit/LogKit.h>
#include <CommonKit/Sleep.h>
#include <CommonKit/WorkerThread.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/Dictionary/DictionaryImportFileError.h>
#include <Shared/Dictionary/DictionaryImportFileLoader.h>
#include <Shared/Dictionary/DictionaryImportParser.h>
#include <Shared/Dictionary/DictionaryImportPlanner.h>
#include <Shared/Dictionary/DictionaryService.h>
#include <Shared/Dictionary/DictionaryText.h>
#include <TessimarCore/Models/LocalizedStrings.h>

#include <QDir>
#include <QThreadPool>

#include <MainApp/Views/Dictionary/DictionaryAddTermsSheetViewModel.h>
#include <MainApp/Views/Dictionary/DictionaryEntriesQuery.h>

namespace OrvoKeyboard {

namespace {

const CommonKit::LogCategory dictionaryAddTermsSheetLog{QStringLiteral("Dictionary")};

QString addTermsText(const QString& key, const QStringList& arguments = {}) {
    return TessimarCore::LocalizedStrings::localized(key, arguments);
}

QCoro::Task<DictionaryImportParseResult> parseOnThreadPool(QString text, DictionaryImportSourceKind kind) {
    co_return co_await CommonKit::onWorkerThread(
        *QThreadPool::globalInstance(),
        [text = std::move(text), kind] { return DictionaryImportParser::parseCore(text, kind); });
}

} // namespace

std::shared_ptr<DictionaryAddTermsSheetViewModel>
DictionaryAddTermsSheetViewModel::make(Collaborators collaborators) {
    std::shared_ptr<DictionaryAddTermsSheetViewModel> sheet(
        new DictionaryAddTermsSheetViewModel(std::move(collaborators)),
        [](DictionaryAddTermsSheetViewModel* model) { model->deleteLater(); });
    sheet->refreshParseResultImmediately();
    return sheet;
}

DictionaryAddTermsSheetViewModel::DictionaryAddTermsSheetViewModel(Collaborators collaborators)
    : m_context(std::move(collaborators.context))
    , m_entries(collaborators.entries)
    , m_onImported(std::move(collaborators.onImported))
    , m_sleep(collaborators.sleep ? std::move(collaborators.sleep) : Sleep(CommonKit::sleepFor))
    , m_loadFile(collaborators.loadFile ? std::move(collaborators.loadFile)
                                        : LoadFile(DictionaryImportFileLoader::loadImportFile)) {
    if (m_entries)
        connect(m_entries, &DictionaryEntriesQuery::changed, this,
                &DictionaryAddTermsSheetViewModel::contentChanged);
    connect(&m_filePicker, &DictionaryImportFilePicker::chosen, this,
            &DictionaryAddTermsSheetViewModel::fileChosen);
    connect(&m_filePicker, &DictionaryImportFilePicker::cancelled, this,
            &DictionaryAddTermsSheetViewModel::filePickerCancelled);
    connect(&m_filePicker, &DictionaryImportFilePicker::unavailable, this,
            &DictionaryAddTermsSheetViewModel::filePickerUnavailable);
    contentChanged();
}

DictionaryAddTermsSheetViewModel::~DictionaryAddTermsSheetViewModel() {
    m_refresh.cancel();
}

QString DictionaryAddTermsSheetViewModel::text(const QString& key, const QStringList& arguments) const {
    return addTermsText(key, arguments);
}

DictionaryImportSourceKind DictionaryAddTermsSheetViewModel::sourceKind() const {
    return m_loadedFile ? m_loadedFile->sourceKind : DictionaryImportSourceKind::text;
}

QString DictionaryAddTermsSheetViewModel::loadedFileSymbol() const {
    return sourceKind() == DictionaryImportSourceKind::csv ? QStringLiteral("tablecells")
                                                           : QStringLiteral("doc.text");
}

DictionaryImportPlan DictionaryAddTermsSheetViewModel::importPlan() const {
    QSet<QString> existing;
    qint64 count = 0;
    if (m_entries) {
        for (const DictionaryEntry& entry : m_entries->entries())
            existing.insert(entry.normalizedTerm);
        count = m_entries->count();
    }
    return DictionaryImportPlanner::plan(m_parseResult, existing, count, AppConfig::dictionaryTermLimit);
}

bool DictionaryAddTermsSheetViewModel::hasContent() const {
    return m_loadedFile || !dictionaryTrimmed(m_importText).isEmpty();
}

bool DictionaryAddTermsSheetViewModel::showsFileButton() const {
    return !m_loadedFile && dictionaryTrimmed(m_importText).isEmpty();
}

QString DictionaryAddTermsSheetViewModel::primaryActionTitle() const {
    if (m_isImporting)
        return addTermsText(QStringLiteral("dictionary.import.action.importing"));
    if (m_loadedFile) {
        const qsizetype count = importPlan().termsToImport.size();
        if (count > 0)
            return TessimarCore::LocalizedStrings::localizedCount(
                QStringLiteral("dictionary.import.action.importFormat %@"), count, {QString::number(count)});
    }
    return addTermsText(QStringLiteral("dictionary.add.button"));
}

bool DictionaryAddTermsSheetViewModel::primaryActionEnabled() const {
    return !m_isImporting && !m_isLoadingFile && !importPlan().termsToImport.isEmpty();
}

void DictionaryAddTermsSheetViewModel::chooseFile(QWindow* window) {
    m_filePicker.open(window, DictionaryImportFileLoader::nameFilters(),
                      QUrl::fromLocalFile(QDir::homePath()));
}

void DictionaryAddTermsSheetViewModel::setImportText(const QString& text) {
    if (text == m_importText || m_loadedFile || m_isImporting)
        return;
    m_importText = text;
    contentChanged();
    scheduleParseRefresh();
}

void DictionaryAddTermsSheetViewModel::refreshParseResultImmediately() {
    startRefresh(false);
}

void DictionaryAddTermsSheetViewModel::scheduleParseRefresh() {
    startRefresh(true);
}

void DictionaryAddTermsSheetViewModel::startRefresh(bool debounced) {
    m_refresh.cancel();
    m_refresh = CommonKit::launch(this,
                                  [self = QPointer(this), text = m_importText, kind = sourceKind(), debounced,
                                   sleep = m_sleep](CommonKit::CancellationToken token) -> QCoro::Task<> {
                                      if (debounced)
                                          co_await sleep(parseDebounce, token);
                                      if (token.isCancelled())
                                          co_return;
                                      DictionaryImportParseResult result =
                                          co_await parseOnThreadPool(text, kind);
                                      // Only the newest refresh applies its result.
                                      if (self && !token.isCancelled())
                                          self->setParseResult(std::move(result));
                                  });
}

void DictionaryAddTermsSheetViewModel::setParseResult(DictionaryImportParseResult result) {
    m_parseResult = std::move(result);
    contentChanged();
}

void DictionaryAddTermsSheetViewModel::contentChanged() {
    const bool content = hasContent();
    // A summary shown anew starts collapsed.
    if (content && !m_hadContent)
        m_summary.setExpanded(false);
    m_hadContent = content;
    m_summary.update(importPlan(), m_parseResult);
    Q_EMIT changed();
}

void DictionaryAddTermsSheetViewModel::fileChosen(const QUrl& file) {
    if (m_isLoadingFile)
        return;
    m_isLoadingFile = true;
    m_fileErrorMessage.reset();
    contentChanged();
    CommonKit::launch(this, [self = shared_from_this(), path = file.toLocalFile()](
                                CommonKit::CancellationToken) { return self->loadFile(path); });
}

void DictionaryAddTermsSheetViewModel::filePickerCancelled() {
    if (m_isLoadingFile)
        return;
    m_fileErrorMessage.reset();
    contentChanged();
}

void DictionaryAddTermsSheetViewModel::filePickerUnavailable(const QString& reason) {
    CommonKit::logWarning(QStringLiteral("File picker unavailable: ") + reason, dictionaryAddTermsSheetLog);
    if (m_isLoadingFile)
        return;
    m_fileErrorMessage = addTermsText(QStringLiteral("dictionary.import.file.pickerUnavailable"));
    contentChanged();
}

QCoro::Task<> DictionaryAddTermsSheetViewModel::loadFile(QString path) {
    if (!path.isEmpty()) {
        try {
            DictionaryImportLoadedFile file = co_await m_loadFile(path);
            m_loadedFile = std::move(file);
            m_importText = m_loadedFile->contents;
            m_fileErrorMessage.reset();
            refreshParseResultImmediately();
        } catch (const DictionaryImportFileError& error) {
            m_fileErrorMessage = addTermsText(error.code() == DictionaryImportFileError::Code::tooLarge
                                                  ? QStringLiteral("dictionary.import.file.tooLarge")
                                                  : QStringLiteral("dictionary.import.file.error"));
        } catch (const std::exception&) {
            m_fileErrorMessage = addTermsText(QStringLiteral("dictionary.import.file.error"));
        }
    }
    m_isLoadingFile = false;
    contentChanged();
}

void DictionaryAddTermsSheetViewModel::importTerms() {
    if (m_isImporting || importPlan().termsToImport.isEmpty() || !m_context)
        return;
    m_isImporting = true;
    m_refresh.cancel();
    contentChanged();
    // Started on a later turn, so that the progress shows before the work; the task keeps the sheet.
    CommonKit::launch(this, [self = shared_from_this(), text = m_importText, kind = sourceKind()](
                                CommonKit::CancellationToken) { return self->runImport(text, kind); });
}

QCoro::Task<> DictionaryAddTermsSheetViewModel::runImport(QString text, DictionaryImportSourceKind kind) {
    DictionaryImportParseResult fresh = co_await parseOnThreadPool(std::move(text), kind);
    m_parseResult = fresh;
    const DictionaryImportPlan applied =
        DictionaryService::importParsedTerms(fresh, *m_context, AppConfig::dictionaryTermLimit);
    if (!applied.termsToImport.isEmpty() && m_onImported)
        m_onImported(applied);
    Q_EMIT dismissRequested();
    m_isImporting = false;
    contentChanged();
}

void DictionaryAddTermsSheetViewModel::disappeared() {
    m_refresh.cancel();
}

} // namespace OrvoKeyboard
