/*
 * Builds JPEG test data in memory and reads it back by driving libjpeg directly. An OpenCV picture
 * goes in row by row and comes out as a byte string, which the decoder turns back into a picture,
 * while two byte-level helpers derive cut or resized streams from such strings. Both codec paths
 * follow the library's fixed order: error handler, create, source or destination, parameters,
 * start, rows, finish, destroy.
 */
#include "CodecJpeg.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>

// The codec's headers are C and need the size types declared first.
#include <jpeglib.h>

namespace kivtest {

std::string codecJpeg(const cv::Mat& picture, const JpegCoding& coding)
{
    CV_Assert(picture.depth() == CV_8U && picture.channels() != 2 && picture.channels() <= 4);
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    // An error of the codec is a fault of the test: its own handler ends
    // the program.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    // The library allocates this buffer itself, may replace it as the stream grows, and settles
    // the final pointer and size at finish.
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = static_cast<JDIMENSION>(picture.cols);
    info.image_height = static_cast<JDIMENSION>(picture.rows);
    info.input_components = picture.channels();
    info.in_color_space = picture.channels() == 1 ? JCS_GRAYSCALE : picture.channels() == 4 ? JCS_CMYK : JCS_EXT_BGR;
    jpeg_set_defaults(&info);
    // As the codec's own encoding program: tables past 8 bits where the
    // quality asks for them.
    jpeg_set_quality(&info, coding.quality, FALSE);
    // For a colour picture the defaults give the first component, luma, factors of 2x2 against 1x1
    // for chroma; lowering luma to 1x1 puts all three at the same resolution.
    if (coding.fullChroma) {
        info.comp_info[0].h_samp_factor = 1;
        info.comp_info[0].v_samp_factor = 1;
    }
    info.arith_code = coding.arithmetic ? TRUE : FALSE;
    info.restart_in_rows = coding.restartRows;
    // Declared at function level because the codec keeps only a pointer to it and reads it after
    // the branch below.
    jpeg_scan_info scans[4] = {};
    if (coding.scanPerComponent) {
        for (int k = 0; k < info.num_components; ++k) {
            scans[k].comps_in_scan = 1;
            scans[k].component_index[0] = k;
            // With Ss left at 0, the scan carries all 64 coefficients, as a sequential scan must.
            scans[k].Se = 63;
        }
        info.scan_info = scans;
        info.num_scans = info.num_components;
    }
    // This installs the codec's own scan script, so it wins over one scan per component when both
    // are asked for.
    if (coding.progressive)
        jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(picture.ptr<uchar>(static_cast<int>(info.next_scanline)));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // Destroying the codec object leaves the output buffer to the caller; the holder frees it even
    // if building the string throws.
    const std::unique_ptr<unsigned char, void (*)(void*)> written(out, std::free);
    return std::string(reinterpret_cast<const char*>(out), size);
}

cv::Mat codecDecode(const std::string& jpeg)
{
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    // Its warnings are counted, not printed.
    errors.output_message = [](j_common_ptr) {};
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(jpeg.data()), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&info, TRUE);
    // Has to come between reading the header, which sets the component count, and starting, which
    // fixes the output format.
    info.out_color_space = info.num_components == 1 ? JCS_GRAYSCALE : JCS_EXT_BGR;
    jpeg_start_decompress(&info);
    cv::Mat picture(static_cast<int>(info.output_height), static_cast<int>(info.output_width),
                    CV_8UC(info.output_components));
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = picture.ptr<uchar>(static_cast<int>(info.output_scanline));
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return errors.num_warnings == 0 ? picture : cv::Mat();
}

std::string cutWithEnd(const std::string& jpeg, int percent)
{
    // Rounds down: 50 percent of 1001 bytes keeps 500, and the marker makes 502.
    return jpeg.substr(0, jpeg.size() * static_cast<size_t>(percent) / 100) + "\xFF\xD9";
}

std::string withFrameSize(std::string jpeg, int width, int height)
{
    for (size_t i = 0; i + 9 <= jpeg.size(); ++i) {
        const auto marker = static_cast<unsigned char>(jpeg[i + 1]);
        const bool frame = marker == 0xC0 || marker == 0xC2 || marker == 0xC9 || marker == 0xCA;
        if (static_cast<unsigned char>(jpeg[i]) == 0xFF && frame) {
            // Past the marker come two length bytes and one of precision, then height and width,
            // high byte first: a height of 300 is written as 1 and 44.
            jpeg[i + 5] = static_cast<char>(height >> 8);
            jpeg[i + 6] = static_cast<char>(height);
            jpeg[i + 7] = static_cast<char>(width >> 8);
            jpeg[i + 8] = static_cast<char>(width);
            return jpeg;
        }
    }
    throw std::invalid_argument("no frame header");
}

} // namespace kivtest
