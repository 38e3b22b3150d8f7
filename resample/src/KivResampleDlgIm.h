/*
 * Holds the state of one resampling session: a source image, a result image, the algorithm object,
 * and the chosen method, width and height. SetParameters and GetParameters carry those three
 * values in and out around RunDialog, which takes the image to work on. The slots receive the
 * edits made in the form, and the private helpers come in pairs so that width and height are
 * handled separately.
 */
#pragma once

#include "KivImage.h"
#include "KivMultiLanguage.h"
#include "KivResampleAlg.h"

#include <QDialog>

#include <memory>

class QTableWidgetItem;
class QTranslator;

namespace Ui {
class KivResampleDlgIm;
}

// The modal dialog in which the user picks the resampling method and size
// while a preview shows the result.
class KivResampleDlgIm : public QDialog {
    Q_OBJECT
public:
    explicit KivResampleDlgIm(QWidget* parent = nullptr);
    // Must be defined where Ui::KivResampleDlgIm and QTranslator are complete types, because the
    // unique_ptr members delete them and this header only forward-declares both.
    ~KivResampleDlgIm() override;

    long SetParameters(int x, int y, int method);
    long GetParameters(int* x, int* y, int* method) const;
    // 0 when accepted, 2 when closed any other way, 11000001 for an image
    // without pixels (an "Info" message is shown instead of the dialog).
    long RunDialog(KIVNS::KivImage& image);
    long UpdatePreview();
    void InitControls();

public slots:
    // Slots named on_object_signal follow Qt's connect-by-name pattern, so their names must match
    // the object names in the form.
    void on_tableWidget_currentItemChanged(QTableWidgetItem* pItem1, QTableWidgetItem* pItem2);
    void on_comboBox_currentIndexChanged(int index);
    void on_checkBox_ratio_toggled(bool ischeck);
    void on_pushButton_ok_clicked();
    void on_pushButton_cancel_clicked();
    void low_spinuodown();
    void lowvalue();
    void slider_low(int val);
    void high_spinupdown();
    void slider_high(int val);
    void highvalue();
    void editingFinishedSpinBox_X();
    void editingFinishedSpinBox_Y();
    void ReceiveClear();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QString loadText(const char* key, const wchar_t* english);
    QString failureText(long code);
    int clampSize(int value, int maximum) const;
    void applyWidth(int x);
    void applyHeight(int y);
    void showWidth(int x);
    void showHeight(int y);
    void showImage(KIVNS::KivImage& image);
    void destroyPreviewWindow();

    std::unique_ptr<QTranslator> m_translator;
    // Declared after m_translator, so it is destroyed before it.
    std::unique_ptr<Ui::KivResampleDlgIm> ui;
    KIVNS::KivResampleAlg m_alg;
    KIVNS::KivImage m_source;
    KIVNS::KivImage m_result;
    QTableWidgetItem* m_sourceItem = nullptr;
    QTableWidgetItem* m_resultItem = nullptr;
    KIVNS::KivMultiLanguage m_texts;
    int m_method = 1;
    int m_x = 0;
    int m_y = 0;
    bool m_keepRatio = false;
    double m_ratio = 1.0;
    int m_xMax = KIVNS::kKivResampleMaxSize;
    int m_yMax = KIVNS::kKivResampleMaxSize;
    int m_min = 1;
};
