#pragma once

#include "KivImage.h"
#include "KivROI.h"
#include "OpLog.h"

#include <opencv2/core/mat.hpp>

#include <functional>

namespace kivops {

// A whole-image body: reads `src`, leaves its result in `dst` (written in
// place when `dst` already fits and shares no memory with `src`). Refers to
// a callable that outlives it (a named lambda of the calling operation), so
// passing a body allocates nothing.
class MatBody {
public:
    template <class F>
    MatBody(const F& f)
        : m_object(&f),
          m_call([](const void* object, const cv::Mat& src, cv::Mat& dst) -> long {
              return (*static_cast<const F*>(object))(src, dst);
          })
    {
    }
    // A temporary would be gone before the body runs.
    template <class F>
    MatBody(const F&& f) = delete;

    long operator()(const cv::Mat& src, cv::Mat& dst) const { return m_call(m_object, src, dst); }

private:
    const void* m_object;
    long (*m_call)(const void*, const cv::Mat&, cv::Mat&);
};

// What `out` holds when a step of a region path fails.
enum class OnFailure {
    Keep,   // as it is at that point
    Copy,   // a deep copy of the source
    Assign, // (restore only) the restore's output, whatever its status
};

// Where the extraction path writes the operation's end record.
enum class EndRecord { OnSuccess, AfterRestore };

struct RoiPolicy {
    OnFailure maskBody = OnFailure::Copy;
    OnFailure maskBuild = OnFailure::Copy;
    OnFailure extraction = OnFailure::Copy;
    OnFailure partBody = OnFailure::Copy;
    OnFailure restore = OnFailure::Copy;
    bool restoreIntoOut = false;
    EndRecord end = EndRecord::OnSuccess;

    // The mask path leaves a copy of the source on failure; the extraction
    // path leaves `out` as it is.
    static RoiPolicy keepOnExtraction()
    {
        RoiPolicy p;
        p.extraction = OnFailure::Keep;
        p.partBody = OnFailure::Keep;
        p.restore = OnFailure::Keep;
        return p;
    }
};

// The region paths of an operation: the mask path (kind 11) and the
// extraction path (kinds 0, 1, 2, 4, 6, 8). The source is read from the
// header given here, taken before `out` was touched, so an operation whose
// `out` is its source still reads the original samples.
class RoiPipeline {
public:
    RoiPipeline(OpLog& log, const RoiPolicy& policy) : m_log(log), m_policy(policy) {}

    // By the region's kind: the body over the whole source into `out`
    // (kind 3), the mask path (kind 11) or the extraction path (the others;
    // the kind has been checked). `maskSource` as for the mask path.
    long run(const cv::Mat& src, const KivROI& roi, KivImage* out, MatBody body,
             const std::function<cv::Mat()>& maskSource = {});

private:
    // The body over the whole source; then every pixel outside the region
    // gets the source's samples back. The mask is built over the image that
    // `maskSource` makes once the body has succeeded (an image of the
    // source's size), or over the source itself.
    long maskPath(const cv::Mat& src, const KivROI& roi, KivImage* out, MatBody body,
                  const std::function<cv::Mat()>& maskSource);
    // The body over the region's part, restored into a full-size image.
    long extractionPath(const cv::Mat& src, const KivROI& roi, KivImage* out, MatBody body);
    long fail(OnFailure what, long status, const cv::Mat& src, KivImage* out);

    OpLog& m_log;
    RoiPolicy m_policy;
};

} // namespace kivops
