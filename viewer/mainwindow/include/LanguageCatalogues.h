#pragma once

#include <QTranslator>

#include <memory>
#include <vector>

// The translations the program installs in the application: its own
// catalogue, and while the language is Chinese the outside widgets', the
// maintenance tools' and Qt's own.
class LanguageCatalogues {
public:
    // Replaces the installed catalogues by those of the language.
    void install(bool chinese);
    // Takes every installed catalogue out of the application.
    void remove();

private:
    std::unique_ptr<QTranslator> m_translator;
    // The outside widgets' and the maintenance tools' catalogues, installed
    // while the language is Chinese.
    std::vector<std::unique_ptr<QTranslator>> m_extraTranslators;
};
