/*
 * Holds the choices for a new group and hands them to the state on create(). The setters let
 * through only offered symbols and known accents, so create() has just the name and the state left
 * to check.
 */
#include "LumoraKivApp/lists/KivNewGroupEditorModel.hpp"

#include "Brevane/foundation/Text.hpp"

KivNewGroupEditorModel::KivNewGroupEditorModel(QObject *parent) : QObject(parent) {}

QStringList KivNewGroupEditorModel::symbols() {
    // setSymbol() accepts only what is listed here, so the header's default symbol should stay in
    // the list.
    return {QStringLiteral("person.2.fill"), QStringLiteral("star.fill"),
            QStringLiteral("figure.run"),    QStringLiteral("sparkles"),
            QStringLiteral("mic.fill"),      QStringLiteral("briefcase.fill"),
            QStringLiteral("heart.fill"),    QStringLiteral("building.2.fill")};
}

QStringList KivNewGroupEditorModel::accents() {
    QStringList words;
    for (const auto accent : lumora::kAllGroupAccents)
        words << QString::fromUtf8(lumora::rawValue(accent));
    return words;
}

void KivNewGroupEditorModel::setName(const QString &name) {
    if (m_name == name) return;
    m_name = name;
    emit changed();
}

void KivNewGroupEditorModel::setSymbol(const QString &symbol) {
    if (m_symbol == symbol || !symbols().contains(symbol)) return;
    m_symbol = symbol;
    emit changed();
}

void KivNewGroupEditorModel::setAccent(const QString &accent) {
    if (m_accent == accent || !lumora::groupAccentFromRaw(accent.toStdString())) return;
    m_accent = accent;
    emit changed();
}

// Trims a copy; the name itself keeps its spaces.
bool KivNewGroupEditorModel::canCreate() const { return !brevane::text::trim(m_name.toStdString()).empty(); }

bool KivNewGroupEditorModel::create() {
    if (!m_state || !canCreate()) return false;
    // The dereference relies on m_accent always being a known word: setAccent() refuses others,
    // and the default must be one too. The fields are not cleared afterwards, so a second call
    // asks for another group.
    m_state->createGroup(m_name.toStdString(), m_symbol.toStdString(),
                         *lumora::groupAccentFromRaw(m_accent.toStdString()));
    return true;
}
