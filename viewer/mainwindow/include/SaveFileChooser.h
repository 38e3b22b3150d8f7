#pragma once

#include <QString>

class QWidget;

// The save dialog of the file commands. A name typed without a suffix takes
// the filter's; when that completed name is not the one the dialog itself
// checked (a native dialog only sees the name as typed) and the file exists,
// the operator is asked before it is replaced, with the dialog's own
// question, and "No" returns to the dialog.
class SaveFileChooser {
public:
    // The chosen path, or an empty string when the operator cancelled.
    static QString choose(QWidget* parent, const QString& caption, const QString& proposed, const QString& filter);
};
