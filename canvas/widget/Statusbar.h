#pragma once

#include "MousePositionInfo.h"

#include <QLabel>

// The status line of the image window: one label that shows the readout
// under the cursor, elided to its width, with the whole text as tool tip.
class Statusbar : public QLabel
{
    Q_OBJECT

public:
    explicit Statusbar(QWidget* parent = nullptr);

    void initLabel(int, bool, bool);
    void releaseLabel(bool, bool);
    void clearInfo();
    void updateInfo(MousePositionInfo info);
    void fitText();
    QLabel* textLabel() const { return m_label; }

    // The readout text of a record (empty for a kind or validity without one).
    static QString formatInfo(MousePositionInfo info);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QLabel* m_label = nullptr;
};
