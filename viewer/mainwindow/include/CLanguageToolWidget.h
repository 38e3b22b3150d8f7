#pragma once

#include <QWidget>

class QComboBox;

// Language chooser of the command tool bar: a picture beside a box that
// offers English and Chinese. The entries read the same in both languages.
class CLanguageToolWidget : public QWidget {
    Q_OBJECT

public:
    enum Language { English = 0, Chinese = 1 };
    Q_ENUM(Language)

    explicit CLanguageToolWidget(QWidget* parent = nullptr);
    ~CLanguageToolWidget() override;

    void setLanguage(Language language);
    QComboBox* languageBox() const { return m_languageBox; }

signals:
    void currentLanguageChanged(CLanguageToolWidget::Language language);

private:
    QComboBox* m_languageBox = nullptr;
};
