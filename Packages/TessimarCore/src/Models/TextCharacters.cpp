#include <CommonKit/Graphemes.h>
#include <TessimarCore/Models/TextCharacters.h>

#include <QTextBoundaryFinder>

namespace TessimarCore {

TextCharacters::TextCharacters(QStringView text)
    : m_text(text) {
    m_starts.reserve(static_cast<std::size_t>(text.size()) + 1);
    m_starts.push_back(0);
    if (text.isEmpty())
        return;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    for (qsizetype next = finder.toNextBoundary(); next > 0; next = finder.toNextBoundary())
        m_starts.push_back(next);
    if (m_starts.back() != text.size())
        m_starts.push_back(text.size());
}

qsizetype TextCharacters::count(QStringView text) {
    return CommonKit::graphemeCount(text);
}

QStringView TextCharacters::operator[](qsizetype index) const {
    const auto i = static_cast<std::size_t>(index);
    return m_text.sliced(m_starts[i], m_starts[i + 1] - m_starts[i]);
}

QStringView TextCharacters::left(qsizetype count) const {
    return m_text.first(m_starts[static_cast<std::size_t>(count)]);
}

QStringView TextCharacters::from(qsizetype index) const {
    return m_text.sliced(m_starts[static_cast<std::size_t>(index)]);
}

QStringView TextCharacters::slice(qsizetype start, qsizetype end) const {
    const qsizetype offset = m_starts[static_cast<std::size_t>(start)];
    return m_text.sliced(offset, m_starts[static_cast<std::size_t>(end)] - offset);
}

} // namespace TessimarCore
