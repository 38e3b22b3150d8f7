#pragma once

#include "KivExport.h"
#include "KivImage.h"

#include <vector>

namespace KIVNS {

// An ordered list of images indexed from 0; the images share their pixels
// with the ones appended, as KivImage copies do.
class KIV_EXPORT KivImageArray {
public:
    KivImageArray();
    KivImageArray(const KivImageArray& other);
    KivImageArray& operator=(const KivImageArray& other);
    ~KivImageArray();

    int Length() const;
    // Throws std::out_of_range for an index outside 0 .. Length() - 1.
    KivImage& operator[](int index);
    const KivImage& operator[](int index) const;
    void Append(const KivImage& image);
    void Clear();

private:
    std::vector<KivImage> m_images;
};

} // namespace KIVNS

using KIVNS::KivImageArray;
