/*
 * Holds one image window inside a background widget that fills the whole grid. The background can
 * be taken out of this window for full screen; restoreBackground() puts it back, and the
 * destructor frees it if it is still outside. The image window lies in the background's own grid,
 * so it moves along with it.
 */
#include "CameraWnd.h"

#include "KivViewerImageWnd.h"
#include "WndBackgroundWidget.h"

#include <QCoreApplication>
#include <QGridLayout>

CameraWnd::CameraWnd(QWidget* parent)
    : QWidget(parent)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("CameraWnd"));
    resize(969, 656);
    setMinimumSize(300, 600);
    setStyleSheet(QString());
    m_gridLayout = new QGridLayout(this);
    m_gridLayout->setObjectName(QStringLiteral("gridLayout"));
    m_gridLayout->setSpacing(0);
    m_gridLayout->setContentsMargins(0, 0, 0, 0);
    m_background = new WndBackgroundWidget(this);
    m_background->setObjectName(QStringLiteral("wdgImageWnd"));
    m_gridLayout->addWidget(m_background, 0, 0, 1, 1);
    setWindowTitle(QCoreApplication::translate("CameraWnd", "Form"));
    QMetaObject::connectSlotsByName(this);

    setAcceptDrops(true);

    m_imageWnd = new KIVNS::KivViewerImageWnd(m_background);
    auto* host = new QGridLayout(m_background);
    host->setContentsMargins(0, 0, 0, 0);
    host->addWidget(m_imageWnd, 0, 0);
}

CameraWnd::~CameraWnd()
{
    delete m_imageWnd;
    // Full screen leaves the background without a parent; it is ours still.
    if (m_background && !m_background->parentWidget())
        delete m_background;
}

void CameraWnd::restoreBackground()
{
    // Still in place: nothing to put back.
    if (m_background->parentWidget() == this)
        return;
    m_gridLayout->addWidget(m_background, 0, 0, 1, 1);
    // A change of parent hides a widget, so it must be shown again.
    m_background->show();
}
