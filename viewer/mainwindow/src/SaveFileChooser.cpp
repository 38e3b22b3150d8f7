#include "SaveFileChooser.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QRegularExpression>

namespace {

// The name with the filter's first suffix ("*.cam") when it has none.
QString completed(const QString& path, const QString& filter)
{
    const QRegularExpressionMatch suffix = QRegularExpression(QStringLiteral("\\*\\.(\\w+)")).match(filter);
    if (!suffix.hasMatch() || path.isEmpty() || QFileInfo(path).fileName().contains(QLatin1Char('.')))
        return path;
    return path + QLatin1Char('.') + suffix.captured(1);
}

} // namespace

QString SaveFileChooser::choose(QWidget* parent, const QString& caption, const QString& proposed,
                                const QString& filter)
{
    // No default suffix on the dialog: what it returns is then exactly the
    // name it checked, whichever dialog the platform gave.
    QFileDialog dialog(parent, caption, proposed, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    for (;;) {
        if (dialog.exec() != QDialog::Accepted)
            return {};
        const QString checked = dialog.selectedFiles().value(0);
        if (checked.isEmpty())
            return {};
        const QString path = completed(checked, filter);
        if (path == checked || !QFileInfo::exists(path))
            return path;
        const QString question =
            QFileDialog::tr("%1 already exists.\nDo you want to replace it?").arg(QFileInfo(path).fileName());
        if (QMessageBox::warning(parent, dialog.windowTitle(), question, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No)
            == QMessageBox::Yes)
            return path;
        dialog.selectFile(checked);
    }
}
