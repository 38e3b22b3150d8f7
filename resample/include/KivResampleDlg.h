#pragma once

#include "KivExport.h"

#include <memory>

namespace KIVNS {

class KivImage;

// Lets a user choose the resampling size and method in a modal dialog and
// applies the remembered choice. Usable with or without a Qt application:
// when none exists, the first facade creates one, which lives until the
// last facade using it is destroyed.
class KIV_EXPORT KivResampleDlg {
public:
    KivResampleDlg();
    ~KivResampleDlg();
    KivResampleDlg(const KivResampleDlg&) = delete;
    KivResampleDlg& operator=(const KivResampleDlg&) = delete;

    // 0 when the user pressed OK (the choice is then remembered), 2 when the
    // dialog was closed any other way, 11000001 for an image without pixels,
    // 20209100 inside a host whose application cannot show widgets.
    // A size not yet set becomes the image's own, within 1..40000.
    long ShowDialog(KivImage& src);
    // 11200001, 11200002 or 11200003 for a width, height or method out of
    // range; nothing is stored then.
    long SetParam(int width, int height, int method);
    // Null pointers are skipped.
    long GetParam(int* width, int* height, int* method);
    // Resamples with the remembered size and method (codes of KivResample).
    long Execute(KivImage& src, KivImage* dst);

private:
    struct Params;
    std::unique_ptr<Params> m_params;
};

} // namespace KIVNS
