/*
 * Puts a language picture and a two-entry chooser into the tool bar and turns a pick into
 * currentLanguageChanged; an entry's index is cast straight to Language and back, so the entries
 * must keep the order of the enum's values.
 */
#include "CLanguageToolWidget.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>

CLanguageToolWidget::CLanguageToolWidget(QWidget* parent)
    : QWidget(parent)
{
    // Needed for Language to travel through queued connections by name.
    qRegisterMetaType<CLanguageToolWidget::Language>("CLanguageToolWidget::Language");
    auto* layout = new QHBoxLayout(this);
    // The chooser ends the tool bar: a margin keeps the box's arrow clear of
    // the window's edge.
    layout->setContentsMargins(0, 0, 10, 0);

    auto* picture = new QLabel(this);
    picture->setPixmap(QPixmap(QStringLiteral(":/Resources/icons/tools/language/normal.png")));
    layout->addWidget(picture);

    m_languageBox = new QComboBox(this);
    m_languageBox->setObjectName(QStringLiteral("languageBox"));
    m_languageBox->addItem(QString::fromUtf8("English | \xe8\x8b\xb1\xe6\x96\x87"));
    m_languageBox->addItem(QString::fromUtf8("Chinese | \xe4\xb8\xad\xe6\x96\x87"));
    m_languageBox->setCurrentIndex(0);
    layout->addWidget(m_languageBox);

    connect(m_languageBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this](int index) { emit currentLanguageChanged(static_cast<Language>(index)); });
}

CLanguageToolWidget::~CLanguageToolWidget() = default;

// A language other than the current one also emits currentLanguageChanged, through the box's own
// signal.
void CLanguageToolWidget::setLanguage(Language language)
{
    m_languageBox->setCurrentIndex(static_cast<int>(language));
}
