/*
 * Remembers a resampling size and method, lets the user change them in a modal dialog and applies
 * them to images. ShowDialog fills in a missing size, hands the values to a KivResampleDlgIm and
 * takes them back after OK, whereas SetParam stores checked values directly; Execute passes
 * whatever is stored to KivResampleAlg. Facades also share one counted QApplication, guarded by a
 * mutex, for hosts that have none.
 */
#include "KivResampleDlg.h"

#include "KivFastLoggerPrivate.h"
#include "KivImage.h"
#include "KivResampleAlg.h"
#include "KivResampleDlgIm.h"

#include <QApplication>

#include <mutex>

namespace KIVNS {

namespace {

constexpr const char* kModule = "KivResampleDlg";
// Has to match the method range ResampleImage checks; a larger value would let SetParam store a
// choice that Execute refuses.
constexpr int kMaxMethod = 5;

// The application a facade created for a host without one, shared by every
// facade constructed while it exists.
struct SharedApplication {
    std::mutex mutex;
    // QApplication keeps a reference to argc, so it lives here and, declared before the
    // application, outlives it.
    int argc = 0;
    std::unique_ptr<QApplication> application;
    int users = 0;
};

SharedApplication& sharedApplication()
{
    static SharedApplication shared;
    return shared;
}

} // namespace

struct KivResampleDlg::Params {
    int width = -1;
    int height = -1;
    int method = 0;
    // Not owned; set only when this facade is counted in users, and null when the host brought its
    // own application.
    QApplication* application = nullptr;
};

KivResampleDlg::KivResampleDlg() : m_params(std::make_unique<Params>())
{
    SharedApplication& shared = sharedApplication();
    const std::lock_guard<std::mutex> lock(shared.mutex);
    if (!QCoreApplication::instance())
        shared.application = std::make_unique<QApplication>(shared.argc, nullptr);
    // True for the creating facade and for later ones that find the shared application; a host's
    // own stays uncounted.
    if (shared.application && QCoreApplication::instance() == shared.application.get()) {
        ++shared.users;
        m_params->application = shared.application.get();
    }
}

KivResampleDlg::~KivResampleDlg()
{
    if (!m_params->application)
        return;
    SharedApplication& shared = sharedApplication();
    const std::lock_guard<std::mutex> lock(shared.mutex);
    if (--shared.users == 0)
        shared.application.reset();
}

long KivResampleDlg::ShowDialog(KivImage& src)
{
    KivFastLoggerPrivate logger;
    logger.Log("start", kModule, "ShowDialog", 77);
    Params& p = *m_params;
    const int width = src.Width();
    const int height = src.Height();
    if (width != 0 && height != 0 && (p.width < 1 || p.height < 1)) {
        const cv::Size fitted = KivResampleAlg::FitSize(width, height);
        p.width = fitted.width;
        p.height = fitted.height;
    }
    // Zero counts as unset in the test above, so the next image with pixels supplies its size
    // again.
    if (width == 0 && height == 0) {
        p.width = 0;
        p.height = 0;
    }
    long result = 0;
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        // A host with a non-widget application cannot show a dialog.
        result = KIV_RESAMPLE_INTERNAL;
    } else {
        KivResampleDlgIm dialog(nullptr);
        dialog.SetParameters(p.width, p.height, p.method);
        result = dialog.RunDialog(src);
        // After a cancel the earlier choice stays, as does a size fitted above.
        if (result == 0)
            dialog.GetParameters(&p.width, &p.height, &p.method);
    }
    logger.Log("end", kModule, "ShowDialog", 106);
    return result;
}

long KivResampleDlg::SetParam(int width, int height, int method)
{
    KivFastLoggerPrivate logger;
    logger.Log("start", kModule, "SetParam", 113);
    if (width < 1 || width > kKivResampleMaxSize)
        return KIV_RESAMPLE_BAD_WIDTH;
    if (height < 1 || height > kKivResampleMaxSize)
        return KIV_RESAMPLE_BAD_HEIGHT;
    if (method < 0 || method > kMaxMethod)
        return KIV_RESAMPLE_BAD_METHOD;
    m_params->width = width;
    m_params->height = height;
    m_params->method = method;
    logger.Log("end", kModule, "SetParam", 132);
    return 0;
}

long KivResampleDlg::GetParam(int* width, int* height, int* method)
{
    KivFastLoggerPrivate logger;
    logger.Log("start", kModule, "GetParam", 139);
    if (width)
        *width = m_params->width;
    if (height)
        *height = m_params->height;
    if (method)
        *method = m_params->method;
    logger.Log("end", kModule, "GetParam", 152);
    return 0;
}

// With no size set yet, the stored -1 makes ResampleImage return 11200001 for an image that passes
// its depth and pixel checks.
long KivResampleDlg::Execute(KivImage& src, KivImage* dst)
{
    KivFastLoggerPrivate logger;
    logger.Log("start", kModule, "Execute", 159);
    KivResampleAlg alg;
    const long result = alg.ResampleImage(src, dst, m_params->width, m_params->height, m_params->method);
    logger.Log("end", kModule, "Execute", 162);
    return result;
}

} // namespace KIVNS
