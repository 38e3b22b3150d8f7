/*
 * Switches the application between Chinese and English texts by exchanging its installed
 * translators. install takes the previous ones out of the application before it destroys them,
 * then loads the set for the chosen language; remove takes them out but keeps the objects.
 */
#include "LanguageCatalogues.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QString>

void LanguageCatalogues::install(bool chinese)
{
    if (m_translator)
        QCoreApplication::removeTranslator(m_translator.get());
    m_translator = std::make_unique<QTranslator>();
    // Both catalogues come from the program's folder, never from the
    // working directory.
    const QString folder = QCoreApplication::applicationDirPath();
    for (const auto& extra : m_extraTranslators)
        QCoreApplication::removeTranslator(extra.get());
    m_extraTranslators.clear();
    if (chinese) {
        // Qt's own texts (file dialogs, standard buttons) come from Qt's
        // catalogue where Qt keeps its translations.
        const QString qtFolder = QLibraryInfo::location(QLibraryInfo::TranslationsPath);
        for (const QString& file : {folder + QStringLiteral("/KivViewerWidgets_zh.qm"),
                                    folder + QStringLiteral("/MorvaneTools_zh.qm"),
                                    qtFolder + QStringLiteral("/qtbase_zh_CN.qm")}) {
            auto extra = std::make_unique<QTranslator>();
            // Only a catalogue that loads is installed and kept; a missing file leaves its texts
            // untranslated and does not stop the others.
            if (extra->load(file)) {
                QCoreApplication::installTranslator(extra.get());
                m_extraTranslators.push_back(std::move(extra));
            }
        }
        // Qt searches the translator installed last first, so this catalogue wins over the extra
        // ones where both know a text.
        if (m_translator->load(folder + QStringLiteral("/Morvane_zh.qm")))
            QCoreApplication::installTranslator(m_translator.get());
    } else {
        if (m_translator->load(folder + QStringLiteral("/Morvane_en.qm")))
            QCoreApplication::installTranslator(m_translator.get());
    }
}

void LanguageCatalogues::remove()
{
    if (m_translator)
        QCoreApplication::removeTranslator(m_translator.get());
    for (const auto& extra : m_extraTranslators)
        QCoreApplication::removeTranslator(extra.get());
}
