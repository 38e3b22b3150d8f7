/*
 * Shows the modal dialog for choosing a size and method, with a preview of the resampled image.
 * SetParameters comes first, then RunDialog, which takes the source and its side ratio, sets the
 * widgets and enters the event loop; GetParameters reads the choice after OK. Slider and spin box
 * changes end in applyWidth or applyHeight, which clamp the value, adjust the other side when the
 * ratio is kept, write the result back to the widgets and call UpdatePreview. Signals are blocked
 * during those writes, since a slider's own signal would start the same path again.
 */
#include "KivResampleDlgIm.h"

#include "KivImageWnd.h"
#include "MyStyle.h"
#include "ui_KivResampleDlgIm.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMessageBox>
#include <QScreen>
#include <QSignalBlocker>
#include <QTranslator>

#include <algorithm>
#include <cmath>
#include <iterator>

using KIVNS::KivImage;
using KIVNS::KivMultiLanguage;

namespace {

constexpr const char* kSection = "KivResample";
// Far above the accepted sizes, so a typed 50000 gets into the spin box and is brought down to
// 40000 by applyWidth or applyHeight.
constexpr int kSpinBoxMaximum = 100000000;
constexpr int kTickSteps = 20;

// An entry's position in kMethods is the number ResampleImage receives, so reordering entries
// would make a label start another algorithm.
struct MethodText {
    const char* key;
    const wchar_t* english;
};

// Combo box items in method order.
constexpr MethodText kMethods[] = {
    {"IDS_LINEAR", L"Bilinear"}, {"IDS_NEAREST", L"Nearest neighbor"}, {"IDS_AREA", L"Pixel area "},
    {"IDS_CUBIC", L"Bicubic"},   {"IDS_LANCZOS4", L"Lanczos"},         {"IDS_WEIGHT", L"Weight"},
};

// A side worked out through the ratio, held within 0..maximum + 1 before it
// becomes an int: a long thin source gives values no int can hold, while the
// range still tells "above the maximum" and "1 or less" apart.
int sideOf(double value, int maximum)
{
    return static_cast<int>(std::clamp(value, 0.0, maximum + 1.0));
}

} // namespace

KivResampleDlgIm::KivResampleDlgIm(QWidget* parent) : QDialog(parent), ui(new Ui::KivResampleDlgIm)
{
    // Installed before setupUi, so that the texts translated there already find it. A failed load
    // drops the object, which leaves m_translator set only while it is installed.
    if (KivMultiLanguage::Language() == KIVNS::KivLanguage::Chinese) {
        m_translator = std::make_unique<QTranslator>();
        if (m_translator->load(QStringLiteral(":/KivResample/KivResample_zh.qm")))
            QCoreApplication::installTranslator(m_translator.get());
        else
            m_translator.reset();
    }
    ui->setupUi(this);

    m_method = 1;
    m_min = 1;
    for (QSpinBox* spin : {static_cast<QSpinBox*>(ui->spinBox_x), static_cast<QSpinBox*>(ui->spinBox_y)}) {
        // setStyle does not take ownership, so the spin box is made the parent and deletes the
        // style with itself.
        auto* style = new MyStyle;
        style->setParent(spin);
        spin->setStyle(style);
    }
    // Sliders act on each value change. Spin boxes act on the end of editing or on their step
    // signal, so a half-typed number starts no resampling.
    connect(ui->horizontalSlider_x, &QSlider::valueChanged, this, &KivResampleDlgIm::slider_low);
    connect(ui->spinBox_x, &QSpinBox::editingFinished, this, &KivResampleDlgIm::editingFinishedSpinBox_X);
    connect(ui->spinBox_x, &Qspinboxwheel::custom_spinbox_step, this, &KivResampleDlgIm::low_spinuodown);
    connect(ui->horizontalSlider_y, &QSlider::valueChanged, this, &KivResampleDlgIm::slider_high);
    connect(ui->spinBox_y, &QSpinBox::editingFinished, this, &KivResampleDlgIm::editingFinishedSpinBox_Y);
    connect(ui->spinBox_y, &Qspinboxwheel::custom_spinbox_step, this, &KivResampleDlgIm::high_spinupdown);

    QTableWidget* table = ui->tableWidget;
    table->horizontalHeader()->setVisible(false);
    table->verticalHeader()->setVisible(false);
    table->setColumnCount(1);
    table->setRowCount(2);
    for (int row = 0; row < 2; ++row)
        table->setRowHeight(row, table->height() / 2);
    table->horizontalHeader()->setStretchLastSection(true);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setShowGrid(false);
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    // The table owns the row items.
    m_sourceItem = new QTableWidgetItem(loadText("IDS_IMAGESOURCE", L"Image Source"));
    m_resultItem = new QTableWidgetItem(loadText("IDS_Resample", L"Resample"));
    for (QTableWidgetItem* item : {m_sourceItem, m_resultItem})
        item->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    {
        const QSignalBlocker blockTable(table);
        table->setItem(0, 0, m_sourceItem);
        table->setItem(1, 0, m_resultItem);
    }

    {
        // The first item added moves the current index from -1 to 0; unblocked, that would run the
        // combo box slot and try a preview before there is a source.
        const QSignalBlocker blockCombo(ui->comboBox);
        for (int method = 0; method < static_cast<int>(std::size(kMethods)); ++method)
            ui->comboBox->addItem(loadText(kMethods[method].key, kMethods[method].english), method);
        ui->label_type->setText(loadText("IDD11000_11014", L"Method:"));
        ui->checkBox_ratio->setText(loadText("IDD11000_11008", L"Keep Image Ratio"));
        ui->label_ratio->setText(loadText("IDD11000_11009", L"X Resolution"));
        ui->label_yratio->setText(loadText("IDD11000_11010", L"Y Resolution"));
        ui->pushButton_ok->setText(loadText("IDD11000_1", L"Ok"));
        ui->pushButton_cancel->setText(loadText("IDD11000_2", L"Cancel"));
        setWindowTitle(loadText("IDD11000_Title", L"Resample"));
    }
}

KivResampleDlgIm::~KivResampleDlgIm()
{
    if (m_translator)
        QCoreApplication::removeTranslator(m_translator.get());
}

// The string starts out as the English wording, which is therefore what the caller gets if the
// lookup leaves it unchanged.
QString KivResampleDlgIm::loadText(const char* key, const wchar_t* english)
{
    std::wstring text = english;
    m_texts.DynamicLoadString(key, kSection, &text);
    return QString::fromStdWString(text);
}

QString KivResampleDlgIm::failureText(long code)
{
    switch (code) {
    case KIVNS::KIV_RESAMPLE_BAD_DEPTH:
        return loadText("IDS_MSG_BAD_TYPE", L"The image type is not supported!");
    case KIVNS::KIV_RESAMPLE_EMPTY_IMAGE:
        return loadText("IDS_MSG_NO_IMAGE", L"The input image is empty!");
    case KIVNS::KIV_RESAMPLE_BAD_WIDTH:
    case KIVNS::KIV_RESAMPLE_BAD_HEIGHT:
    case KIVNS::KIV_RESAMPLE_BAD_METHOD:
        return loadText("IDS_MSG_BAD_SIZE", L"The size or method is out of range!");
    default:
        return loadText("IDS_MSG_ERROR_TEXT", L"Out of Memory!");
    }
}

long KivResampleDlgIm::SetParameters(int x, int y, int method)
{
    m_x = x;
    m_y = y;
    m_method = method;
    InitControls();
    return 0;
}

// The pointers must be valid. After a cancel the members still hold the last previewed values, so
// the caller has to look at RunDialog's result first.
long KivResampleDlgIm::GetParameters(int* x, int* y, int* method) const
{
    *x = m_x;
    *y = m_y;
    *method = m_method;
    return 0;
}

// Runs from SetParameters and again from RunDialog, once the source is known. All the widgets set
// here are blocked, because their slots would resample half-initialised values.
void KivResampleDlgIm::InitControls()
{
    m_xMax = KIVNS::kKivResampleMaxSize;
    m_yMax = KIVNS::kKivResampleMaxSize;
    // Reset by hand along with the check box below, whose toggled signal is blocked.
    m_keepRatio = false;
    const QSignalBlocker blockSpinX(ui->spinBox_x);
    const QSignalBlocker blockSpinY(ui->spinBox_y);
    const QSignalBlocker blockSliderX(ui->horizontalSlider_x);
    const QSignalBlocker blockSliderY(ui->horizontalSlider_y);
    const QSignalBlocker blockCombo(ui->comboBox);
    const QSignalBlocker blockTable(ui->tableWidget);
    const QSignalBlocker blockCheck(ui->checkBox_ratio);

    ui->spinBox_x->setRange(m_min, kSpinBoxMaximum);
    ui->spinBox_y->setRange(m_min, kSpinBoxMaximum);
    ui->horizontalSlider_x->setRange(m_min, m_xMax);
    ui->horizontalSlider_y->setRange(m_min, m_yMax);
    ui->horizontalSlider_x->setTickPosition(QSlider::TicksAbove);
    ui->horizontalSlider_y->setTickPosition(QSlider::TicksAbove);
    ui->horizontalSlider_x->setTickInterval(m_xMax / kTickSteps);
    ui->horizontalSlider_y->setTickInterval(m_yMax / kTickSteps);
    ui->label_x2->setText(QString::number(m_xMax));
    ui->label_y2->setText(QString::number(m_yMax));
    ui->tableWidget->setStyleSheet(QStringLiteral("selection-background-color:lightblue;"));
    ui->tableWidget->setCurrentItem(m_resultItem);
    ui->comboBox->setCurrentIndex(m_method);

    // A size that Resample would refuse falls back to the source's own,
    // brought within range with its side ratio kept.
    const bool outOfRange = m_x < m_min || m_x > m_xMax || m_y < m_min || m_y > m_yMax;
    // One bad side replaces both: a stored 500 x 0 with an 80000 x 20000 source becomes 40000 x
    // 10000.
    if (outOfRange && m_source.Width() > 0 && m_source.Height() > 0) {
        const cv::Size fitted = KIVNS::KivResampleAlg::FitSize(m_source.Width(), m_source.Height());
        m_x = fitted.width;
        m_y = fitted.height;
    }
    ui->spinBox_x->setValue(m_x);
    ui->horizontalSlider_x->setValue(m_x);
    ui->spinBox_y->setValue(m_y);
    ui->horizontalSlider_y->setValue(m_y);
    ui->checkBox_ratio->setChecked(false);
}

long KivResampleDlgIm::RunDialog(KivImage& image)
{
    // Multiplied as long long because 50000 x 50000 already exceeds a 32-bit int. Returning here
    // also keeps a zero height out of the division below.
    if (static_cast<long long>(image.Width()) * image.Height() == 0) {
        KivMultiLanguage loader;
        std::wstring text = L"The input image is empty!";
        loader.DynamicLoadString("IDS_MSG_NO_IMAGE", kSection, &text);
        QMessageBox::about(nullptr, tr("Info"), QString::fromStdWString(text));
        return KIVNS::KIV_RESAMPLE_EMPTY_IMAGE;
    }
    m_source = image;
    m_ratio = static_cast<double>(image.Width()) / image.Height();
    // The fallback size needs the source, so the widgets are set again now.
    InitControls();
    UpdatePreview();
    return exec() == QDialog::Accepted ? 0 : 2;
}

// Resamples the source at the full chosen size before returning, so dragging a slider costs one
// resampling per value change. A source of unsupported depth gets past RunDialog's pixel check and
// is first refused here, with a message.
long KivResampleDlgIm::UpdatePreview()
{
    KivImage preview;
    const long code = m_alg.ResampleImage(m_source, &preview, m_x, m_y, m_method);
    if (code == KIVNS::KIV_RESAMPLE_OK) {
        // Replaced only on success; after a failure m_result still holds the last good image for
        // the table's result row.
        m_result = preview;
        showImage(m_result);
        return code;
    }
    showImage(m_source);
    QMessageBox::critical(this, loadText("IDS_MSG_ERROR", L"Error"), failureText(code), QMessageBox::Ok,
                          QMessageBox::NoButton);
    return code;
}

void KivResampleDlgIm::showImage(KivImage& image)
{
    const long long handle = ui->label_img->handle();
    KIVNS::KivDisplayImage(handle, image);
    KIVNS::KivRefresh(handle);
}

// m_min must not exceed maximum, as std::clamp requires; InitControls sets the limits passed in
// here.
int KivResampleDlgIm::clampSize(int value, int maximum) const
{
    return std::clamp(value, m_min, maximum);
}

void KivResampleDlgIm::showWidth(int x)
{
    const QSignalBlocker blockSpin(ui->spinBox_x);
    const QSignalBlocker blockSlider(ui->horizontalSlider_x);
    ui->spinBox_x->setValue(x);
    ui->horizontalSlider_x->setValue(x);
}

void KivResampleDlgIm::showHeight(int y)
{
    const QSignalBlocker blockSpin(ui->spinBox_y);
    const QSignalBlocker blockSlider(ui->horizontalSlider_y);
    ui->spinBox_y->setValue(y);
    ui->horizontalSlider_y->setValue(y);
}

// Makes x the leading side and, with the ratio kept, derives the height from it, rounding up. With
// ratio 2, x = 3001 gives y = ceil(1500.5) = 1501.
void KivResampleDlgIm::applyWidth(int x)
{
    x = clampSize(x, m_xMax);
    if (m_keepRatio) {
        int y = sideOf(std::ceil(x / m_ratio), m_yMax);
        // The height would be too large, so it takes the maximum and the width follows. With ratio
        // 0.5, x = 30000 asks for 60000, which sideOf holds at 40001; y becomes 40000 and x
        // becomes 20000.
        if (y > m_yMax) {
            y = m_yMax;
            x = sideOf(std::trunc(m_yMax * m_ratio), m_xMax);
        }
        // At the smallest height the width is worked out anew from it. With ratio 100, x = 50
        // gives y = 1, and x is raised to 100.
        if (y <= 1) {
            y = 1;
            x = sideOf(std::ceil(1 * m_ratio), m_xMax);
        }
        // Extreme ratios cannot be kept within the accepted sizes.
        m_y = clampSize(y, m_yMax);
        showHeight(m_y);
        x = clampSize(x, m_xMax);
    }
    m_x = x;
    // The widgets are updated before the preview, so an editingFinished raised when its message
    // box takes the focus finds the spin box equal to m_x and does nothing.
    showWidth(m_x);
    UpdatePreview();
}

// Counterpart of applyWidth with the height leading, so the width is multiplied out of the ratio
// instead of divided.
void KivResampleDlgIm::applyHeight(int y)
{
    y = clampSize(y, m_yMax);
    if (m_keepRatio) {
        int x = sideOf(std::ceil(y * m_ratio), m_xMax);
        // With ratio 2, y = 30000 asks for a width of 60000, held at 40001; x becomes 40000 and y
        // becomes 20000.
        if (x > m_xMax) {
            x = m_xMax;
            y = sideOf(std::trunc(m_xMax / m_ratio), m_yMax);
        }
        if (x <= 1)
            x = 1;
        m_x = clampSize(x, m_xMax);
        showWidth(m_x);
        y = clampSize(y, m_yMax);
    }
    m_y = y;
    showHeight(m_y);
    UpdatePreview();
}

// Row 0 shows the source and row 1 the last good result. The size and method controls work only on
// row 1, so no change can replace the displayed source with a preview.
void KivResampleDlgIm::on_tableWidget_currentItemChanged(QTableWidgetItem* pItem1, QTableWidgetItem*)
{
    if (!pItem1)
        return;
    const int row = pItem1->row();
    if (row != 0 && row != 1)
        return;
    const bool enable = row == 1;
    for (QWidget* widget : {static_cast<QWidget*>(ui->label_type), static_cast<QWidget*>(ui->comboBox),
                            static_cast<QWidget*>(ui->checkBox_ratio), static_cast<QWidget*>(ui->label_ratio),
                            static_cast<QWidget*>(ui->horizontalSlider_x), static_cast<QWidget*>(ui->spinBox_x),
                            static_cast<QWidget*>(ui->label_x1), static_cast<QWidget*>(ui->label_x2),
                            static_cast<QWidget*>(ui->label_yratio), static_cast<QWidget*>(ui->horizontalSlider_y),
                            static_cast<QWidget*>(ui->spinBox_y), static_cast<QWidget*>(ui->label_y1),
                            static_cast<QWidget*>(ui->label_y2)})
        widget->setEnabled(enable);
    showImage(enable ? m_result : m_source);
}

// Items were added in method order, so the index is the method number.
void KivResampleDlgIm::on_comboBox_currentIndexChanged(int)
{
    m_method = ui->comboBox->currentIndex();
    UpdatePreview();
}

void KivResampleDlgIm::on_checkBox_ratio_toggled(bool ischeck)
{
    m_keepRatio = ischeck;
    if (!ischeck)
        return;
    // The source's longer side leads and the other follows. For a 2000 x 1000 source, a chosen 800
    // x 800 becomes 800 x 400. Switching the option off leaves the sizes as they are.
    if (m_ratio > 1)
        lowvalue();
    else
        highvalue();
}

// Called before the dialog closes through its buttons; the handle is zeroed so that the label does
// not keep that of a destroyed window.
void KivResampleDlgIm::destroyPreviewWindow()
{
    KIVNS::KivDestoryImageWnd(ui->label_img->handle());
    ui->label_img->setHandle(0);
}

void KivResampleDlgIm::on_pushButton_ok_clicked()
{
    // The spin boxes accept more than Resample does.
    m_x = clampSize(ui->spinBox_x->value(), m_xMax);
    // Each side is clamped on its own, without applying the ratio again.
    m_y = clampSize(ui->spinBox_y->value(), m_yMax);
    m_method = ui->comboBox->currentIndex();
    destroyPreviewWindow();
    accept();
}

void KivResampleDlgIm::on_pushButton_cancel_clicked()
{
    destroyPreviewWindow();
    reject();
}

void KivResampleDlgIm::low_spinuodown()
{
    lowvalue();
}

void KivResampleDlgIm::lowvalue()
{
    applyWidth(ui->spinBox_x->value());
}

void KivResampleDlgIm::slider_low(int)
{
    applyWidth(ui->horizontalSlider_x->value());
}

void KivResampleDlgIm::high_spinupdown()
{
    highvalue();
}

void KivResampleDlgIm::slider_high(int)
{
    applyHeight(ui->horizontalSlider_y->value());
}

void KivResampleDlgIm::highvalue()
{
    applyHeight(ui->spinBox_y->value());
}

// Qt emits editingFinished on a mere loss of focus too; the comparison saves a resampling when the
// value has not changed.
void KivResampleDlgIm::editingFinishedSpinBox_X()
{
    if (ui->spinBox_x->value() != m_x)
        lowvalue();
}

void KivResampleDlgIm::editingFinishedSpinBox_Y()
{
    if (ui->spinBox_y->value() != m_y)
        highvalue();
}

// Taking the focus from a spin box ends its editing, so a number typed but not yet confirmed is
// applied through the editingFinished slots.
void KivResampleDlgIm::ReceiveClear()
{
    ui->spinBox_x->clearFocus();
    ui->spinBox_y->clearFocus();
}

// Sizes the dialog from the primary screen whenever it is shown: 1920 x 1080 gives 1248 x 756,
// barring size limits of the layout.
void KivResampleDlgIm::showEvent(QShowEvent*)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->geometry();
    resize(static_cast<int>(0.65 * area.width()), static_cast<int>(0.7 * area.height()));
    // Centred across, with a quarter of the spare height above: 336 and 81 in that example. The
    // actual size is read back after resize, and the screen's origin is added because it need not
    // be 0, 0.
    move(area.x() + static_cast<int>((area.width() - width()) * 0.5),
         area.y() + static_cast<int>((area.height() - height()) * 0.25));
}
