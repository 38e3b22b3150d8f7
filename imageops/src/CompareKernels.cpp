#include "CompareKernels.h"

#include "ModuleState.h"
#include "RowSplit.h"

#include <functional>

namespace tbbup {

namespace {

// One loop per relation, so the relation is chosen once per row.
template <typename T, class Rel>
void markRow(const T* a, const T* b, T* d, int n, T marker)
{
    const Rel rel;
    for (int i = 0; i < n; ++i)
        d[i] = rel(a[i], b[i]) ? marker : a[i];
}

template <typename T, class Rel>
void markRowValue(const T* a, T* d, int n, int value, T marker)
{
    const Rel rel;
    for (int i = 0; i < n; ++i)
        d[i] = rel(static_cast<int>(a[i]), value) ? marker : a[i];
}

template <typename T>
void compareRow(int relation, const T* a, const T* b, T* d, int n, T marker)
{
    switch (relation) {
    case 0:
        markRow<T, std::equal_to<T>>(a, b, d, n, marker);
        break;
    case 1:
        markRow<T, std::greater<T>>(a, b, d, n, marker);
        break;
    case 2:
        markRow<T, std::greater_equal<T>>(a, b, d, n, marker);
        break;
    case 3:
        markRow<T, std::less<T>>(a, b, d, n, marker);
        break;
    case 4:
        markRow<T, std::less_equal<T>>(a, b, d, n, marker);
        break;
    default:
        markRow<T, std::not_equal_to<T>>(a, b, d, n, marker);
        break;
    }
}

template <typename T>
void compareRowValue(int relation, const T* a, T* d, int n, int value, T marker)
{
    switch (relation) {
    case 20:
        markRowValue<T, std::equal_to<int>>(a, d, n, value, marker);
        break;
    case 21:
        markRowValue<T, std::greater<int>>(a, d, n, value, marker);
        break;
    case 22:
        markRowValue<T, std::greater_equal<int>>(a, d, n, value, marker);
        break;
    case 23:
        markRowValue<T, std::less<int>>(a, d, n, value, marker);
        break;
    case 24:
        markRowValue<T, std::less_equal<int>>(a, d, n, value, marker);
        break;
    default:
        markRowValue<T, std::not_equal_to<int>>(a, d, n, value, marker);
        break;
    }
}

} // namespace

// Kernel classes of the two forms; fields as the launchers fill them.
template <typename T>
class parallelOperation_Compare_Invoker {
public:
    parallelOperation_Compare_Invoker(cv::Mat* dst, const cv::Mat& a, const cv::Mat& b, int relation, int cols,
                                      bool zeroMarker)
        : m_dst(dst), m_a(a), m_b(b), m_relation(relation), m_cols(cols), m_marker(zeroMarker ? 0 : 255)
    {
    }
    void operator()(const tbb::blocked_range<int>& range) const
    {
        for (int r = range.begin(); r < range.end(); ++r)
            compareRow<T>(m_relation, m_a.ptr<T>(r), m_b.ptr<T>(r), m_dst->ptr<T>(r), m_cols, m_marker);
    }

private:
    cv::Mat* m_dst;
    cv::Mat m_a;
    cv::Mat m_b;
    int m_relation;
    int m_cols;
    T m_marker;
};

template <typename T>
class parallelOperation_Compare_greyValue_Invoker {
public:
    parallelOperation_Compare_greyValue_Invoker(cv::Mat* dst, const cv::Mat& a, int relation, int value,
                                                bool zeroMarker)
        : m_dst(dst), m_a(a), m_relation(relation), m_value(value), m_marker(zeroMarker ? 0 : 255)
    {
    }
    void operator()(const tbb::blocked_range<int>& range) const
    {
        for (int r = range.begin(); r < range.end(); ++r)
            compareRowValue<T>(m_relation, m_a.ptr<T>(r), m_dst->ptr<T>(r), m_a.cols, m_value, m_marker);
    }

private:
    cv::Mat* m_dst;
    cv::Mat m_a;
    int m_relation;
    int m_value;
    T m_marker;
};

void launchCompare(cv::Mat* dst, cv::Mat a, cv::Mat b, int relation, int cols, int rows, bool zeroMarker)
{
    const int split = kivops::ModuleState::settings().rowSplit;
    if (a.depth() == CV_8U)
        runRows(parallelOperation_Compare_Invoker<unsigned char>(dst, a, b, relation, cols, zeroMarker), rows, cols,
                split);
    else if (a.depth() == CV_16U)
        runRows(parallelOperation_Compare_Invoker<unsigned short>(dst, a, b, relation, cols, zeroMarker), rows,
                cols, split);
}

void launchCompareValue(cv::Mat* dst, cv::Mat a, int relation, int rows, int value, bool zeroMarker)
{
    const int split = kivops::ModuleState::settings().rowSplit;
    if (a.depth() == CV_8U)
        runRows(parallelOperation_Compare_greyValue_Invoker<unsigned char>(dst, a, relation, value, zeroMarker), rows,
                a.cols, split);
    else if (a.depth() == CV_16U)
        runRows(parallelOperation_Compare_greyValue_Invoker<unsigned short>(dst, a, relation, value, zeroMarker),
                rows, a.cols, split);
}

} // namespace tbbup
