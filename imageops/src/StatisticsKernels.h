#pragma once

#include <opencv2/core/mat.hpp>

#include <cstddef>

namespace tbbup {

// Matrices held elsewhere, through a caller's array of pointers to them
// (no header copied, so no reference count touched), read only.
class MatSpan {
public:
    class Iterator {
    public:
        explicit Iterator(const cv::Mat* const* at) : m_at(at) {}
        const cv::Mat& operator*() const { return **m_at; }
        Iterator& operator++()
        {
            ++m_at;
            return *this;
        }
        bool operator!=(const Iterator& other) const { return m_at != other.m_at; }

    private:
        const cv::Mat* const* m_at;
    };

    MatSpan(const cv::Mat* const* data, size_t count) : m_data(data), m_count(count) {}
    size_t size() const { return m_count; }
    const cv::Mat& operator[](size_t i) const { return *m_data[i]; }
    const cv::Mat& front() const { return *m_data[0]; }
    Iterator begin() const { return Iterator(m_data); }
    Iterator end() const { return Iterator(m_data + m_count); }

private:
    const cv::Mat* const* m_data;
    size_t m_count;
};

// Per-sample forms of the statistics with a constant.
enum ConstStatistic : int { kStatMax = 0, kStatMin = 1, kStatAverage = 2, kStatDifference = 3 };

// dst = max(s, c), min(s, c), (s + c) / 2 rounded halves to even, or |s - c|,
// over rows of src (8 or 16 bits); dst has src's size and type.
void launchConstStatistic(cv::Mat* dst, const cv::Mat& src, int op, unsigned constant);

// The per-sample mean of the images (one size and type), summed in single
// precision, less the largest and/or smallest value when asked, scaled by
// 1 / divisor in single precision and rounded halves to even.
void launchAverage(cv::Mat* dst, MatSpan images, bool dropMin, bool dropMax, int divisor);

} // namespace tbbup
