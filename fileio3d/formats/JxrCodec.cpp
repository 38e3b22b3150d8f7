#include "JxrCodec.h"

#include "MappedFile.h"
#include "PathText.h"
#include "SafeFileWriter.h"

#include <algorithm>
#include <cstring>

// Last: the codec's headers define many short macros.
#include <JXRGlue.h>

namespace kiv3dio {

namespace {

// The codec reads and writes through this stream, over bytes of ours, so
// it never opens a path itself: reads past the end fail instead of
// returning short, and an encoded file reaches the disk only through the
// safe writer.
struct ByteStream {
    WMPStream ws {};
    const unsigned char* data = nullptr; // read side
    std::vector<unsigned char>* sink = nullptr; // write side
    size_t size = 0;
    size_t pos = 0;

    ByteStream(const unsigned char* bytes, size_t n) : data(bytes), size(n) { hook(); }
    explicit ByteStream(std::vector<unsigned char>& out) : sink(&out) { hook(); }
    ByteStream(const ByteStream&) = delete;
    ByteStream& operator=(const ByteStream&) = delete;

    static ByteStream& of(WMPStream* me) { return *static_cast<ByteStream*>(me->state.pvObj); }

    void hook()
    {
        ws.state.pvObj = this;
        ws.fMem = 0;
        ws.Close = [](WMPStream** me) -> ERR {
            // Owned by the caller; the codec only lets go of it.
            *me = nullptr;
            return WMP_errSuccess;
        };
        ws.EOS = [](WMPStream* me) -> Bool {
            const ByteStream& s = of(me);
            return s.pos >= s.size;
        };
        // The codec reads its bit stream in fixed packets and takes a short
        // last packet for granted, as with a file; the missing bytes read
        // as zeros. Nothing at all left to read is an error.
        ws.Read = [](WMPStream* me, void* pv, size_t cb) -> ERR {
            ByteStream& s = of(me);
            if (s.data == nullptr || s.pos >= s.size)
                return cb == 0 ? WMP_errSuccess : WMP_errFileIO;
            const size_t n = (std::min)(cb, s.size - s.pos);
            std::memcpy(pv, s.data + s.pos, n);
            std::memset(static_cast<unsigned char*>(pv) + n, 0, cb - n);
            s.pos += n;
            return WMP_errSuccess;
        };
        ws.Write = [](WMPStream* me, const void* pv, size_t cb) -> ERR {
            ByteStream& s = of(me);
            if (s.sink == nullptr)
                return WMP_errFileIO;
            try {
                if (s.sink->size() < s.pos + cb)
                    s.sink->resize(s.pos + cb);
            } catch (...) {
                return WMP_errOutOfMemory;
            }
            std::memcpy(s.sink->data() + s.pos, pv, cb);
            s.pos += cb;
            s.size = s.sink->size();
            return WMP_errSuccess;
        };
        ws.SetPos = [](WMPStream* me, size_t offPos) -> ERR {
            // Like a file, a position past the end is taken; reads there fail.
            of(me).pos = offPos;
            return WMP_errSuccess;
        };
        ws.GetPos = [](WMPStream* me, size_t* poffPos) -> ERR {
            *poffPos = of(me).pos;
            return WMP_errSuccess;
        };
    }
};

// Owns one codec object. The codec's release frees its coding state only
// after a complete image; a run that stopped part-way hands it back here.
// (After a complete image the state must be left alone: in spatial order
// the codec has already torn part of it down.)
template <typename Codec, Int (*terminate)(CTXSTRCODEC)>
class CodecObject {
public:
    CodecObject() = default;
    CodecObject(const CodecObject&) = delete;
    CodecObject& operator=(const CodecObject&) = delete;
    ~CodecObject()
    {
        if (m_codec == nullptr)
            return;
        if (!m_complete) {
            for (CTXSTRCODEC* state : {&m_codec->WMP.ctxSC, &m_codec->WMP.ctxSC_Alpha}) {
                if (*state != nullptr) {
                    terminate(*state);
                    *state = nullptr;
                }
            }
        }
        m_codec->Release(&m_codec);
    }

    bool create(const PKIID& iid)
    {
        return !Failed(PKCodecFactory_CreateCodec(&iid, reinterpret_cast<void**>(&m_codec)));
    }
    Codec* get() const { return m_codec; }
    Codec* operator->() const { return m_codec; }
    void completed() { m_complete = true; }

private:
    Codec* m_codec = nullptr;
    bool m_complete = false;
};
using Decoder = CodecObject<PKImageDecode, ImageStrDecTerm>;
using Encoder = CodecObject<PKImageEncode, ImageStrEncTerm>;

bool sameFormat(const PKPixelFormatGUID& a, const PKPixelFormatGUID& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The 8-bit colour formats: bytes a pixel, and whether red comes first.
struct Colour8 {
    int bytes = 0;
    bool redFirst = false;
};

Colour8 colour8Of(const PKPixelFormatGUID& f)
{
    const struct {
        const PKPixelFormatGUID* format;
        Colour8 layout;
    } rows[] = {
        {&GUID_PKPixelFormat24bppBGR, {3, false}},  {&GUID_PKPixelFormat24bppRGB, {3, true}},
        {&GUID_PKPixelFormat32bppBGR, {4, false}},  {&GUID_PKPixelFormat32bppBGRA, {4, false}},
        {&GUID_PKPixelFormat32bppPBGRA, {4, false}}, {&GUID_PKPixelFormat32bppRGB, {4, true}},
        {&GUID_PKPixelFormat32bppRGBA, {4, true}},  {&GUID_PKPixelFormat32bppPRGBA, {4, true}},
    };
    for (const auto& row : rows) {
        if (sameFormat(f, *row.format))
            return row.layout;
    }
    return {};
}

// Pixels decoded in their own layout, spread in place to blue, green, red
// and 255 (right to left, so no byte is overwritten before it is read).
// The codec's own 24-to-32-bit converter scrambles rows in place.
void spreadColour8(cv::Mat& pixels, const Colour8& layout)
{
    for (int r = 0; r < pixels.rows; ++r) {
        unsigned char* row = pixels.ptr<unsigned char>(r);
        for (int c = pixels.cols - 1; c >= 0; --c) {
            const unsigned char* p = row + static_cast<size_t>(c) * layout.bytes;
            const unsigned char first = p[0], second = p[1], third = p[2];
            unsigned char* out = row + 4 * static_cast<size_t>(c);
            out[0] = layout.redFirst ? third : first;
            out[1] = second;
            out[2] = layout.redFirst ? first : third;
            out[3] = 255;
        }
    }
}

bool insideStream(U32 offset, U32 count, size_t size)
{
    return count > 0 && offset <= size && count <= size - offset;
}

} // namespace

bool decodeJxr(const unsigned char* bytes, size_t size, int& width, int& height, int& layout, cv::Mat& pixels)
{
    if (bytes == nullptr)
        return false;
    ByteStream stream(bytes, size);
    Decoder decoder;
    if (!decoder.create(IID_PKImageWmpDecode))
        return false;
    if (Failed(decoder->Initialize(decoder.get(), &stream.ws)))
        return false;
    // The codec reads a short stream as if zeros followed; a truncated file
    // is refused here instead of decoding to made-up pixels.
    const WmpDEMisc& parts = decoder->WMP.wmiDEMisc;
    // The reference encoder records a planar alpha plane's byte count as
    // the whole file's, so only its start is checked.
    if (!insideStream(parts.uImageOffset, parts.uImageByteCount, size) || parts.uAlphaOffset >= size)
        return false;
    PKPixelFormatGUID format;
    I32 w = 0, h = 0;
    if (Failed(decoder->GetPixelFormat(decoder.get(), &format)) || Failed(decoder->GetSize(decoder.get(), &w, &h)))
        return false;
    // The codec trusts its header's size for every buffer it makes.
    if (w < 1 || h < 1 || static_cast<long long>(w) * h > kJxrMaxPixels)
        return false;
    decoder->WMP.wmiI.cThumbnailWidth = decoder->WMP.wmiI.cWidth;
    decoder->WMP.wmiI.cThumbnailHeight = decoder->WMP.wmiI.cHeight;

    // Zeros first: the codec leaves channels the file does not carry (the
    // alpha of a file without one) unwritten.
    cv::Mat out;
    int kind = -1;
    const PKRect rect {0, 0, w, h};
    const Colour8 colour = colour8Of(format);
    if (colour.bytes != 0) {
        out = cv::Mat::zeros(h, w, CV_8UC4);
        if (Failed(decoder->Copy(decoder.get(), &rect, out.data, static_cast<U32>(out.step[0]))))
            return false;
        spreadColour8(out, colour);
        kind = JxrColour8;
    } else if (sameFormat(format, GUID_PKPixelFormat32bppGrayFloat)) {
        out = cv::Mat::zeros(h, w, CV_32F);
        if (Failed(decoder->Copy(decoder.get(), &rect, out.data, static_cast<U32>(out.step[0]))))
            return false;
        kind = JxrGreyFloat;
    } else if (sameFormat(format, GUID_PKPixelFormat128bppRGBAFloat)) {
        out = cv::Mat::zeros(h, w, CV_32FC4);
        if (Failed(decoder->Copy(decoder.get(), &rect, out.data, static_cast<U32>(out.step[0]))))
            return false;
        kind = JxrPointsFloat;
    } else {
        return true;
    }
    decoder.completed();
    width = w;
    height = h;
    layout = kind;
    pixels = out;
    return true;
}

bool decodeJxr(const std::string& path, int& width, int& height, int& layout, cv::Mat& pixels)
{
    bool complete = false;
    const std::wstring wide = wideFromUtf8(path, &complete);
    MappedFile file;
    if (!complete || !file.open(wide))
        return false;
    return decodeJxr(reinterpret_cast<const unsigned char*>(file.data()), file.size(), width, height, layout,
                     pixels);
}

bool encodeJxr(std::vector<unsigned char>& out, unsigned width, unsigned height, int kind, const void* pixels)
{
    if (static_cast<unsigned>(kind) > 3u)
        return true;
    static const PKPixelFormatGUID* const formats[] = {nullptr, &GUID_PKPixelFormat32bppGrayFloat,
                                                       &GUID_PKPixelFormat128bppRGBFloat,
                                                       &GUID_PKPixelFormat128bppRGBAFloat};
    static const unsigned pixelBytes[] = {0, 4, 12, 16};
    // The codec keeps sizes and strides in signed and unsigned 32 bits.
    if (kind == 0 || pixels == nullptr || width == 0 || height == 0 || width > 0x7FFFFFFFu / 16 ||
        height > 0x7FFFFFFFu || static_cast<long long>(width) * height > kJxrMaxPixels)
        return false;

    CWMIStrCodecParam params;
    std::memset(&params, 0, sizeof params);
    params.uiDefaultQPIndex = 1;
    params.uiDefaultQPIndexAlpha = 1;
    params.cfColorFormat = YUV_444;
    params.bdBitDepth = BD_LONG;
    params.olOverlap = OL_ONE;
    params.bfBitstreamFormat = FREQUENCY;
    params.bProgressiveMode = 1;

    out.clear();
    ByteStream stream(out);
    Encoder encoder;
    if (!encoder.create(IID_PKImageWmpEncode))
        return false;
    if (Failed(encoder->Initialize(encoder.get(), &stream.ws, &params, sizeof params)))
        return false;
    encoder->WMP.wmiSCP.uiDefaultQPIndex = 1;
    if (encoder->WMP.wmiSCP.uAlphaMode == 2)
        encoder->WMP.wmiSCP_Alpha.uiDefaultQPIndex = params.uiDefaultQPIndexAlpha;
    U32 stride = width * pixelBytes[kind];
    // The codec takes the pixels as writable but only reads them.
    U8* source = static_cast<U8*>(const_cast<void*>(pixels));
    // A 128bppRGBFloat pixel is four floats wide, the fourth unused: the
    // caller's three-float pixels are spread out first.
    std::vector<float> spread;
    if (kind == JxrElementRgbFloat) {
        const size_t n = static_cast<size_t>(width) * height;
        spread.assign(4 * n, 0.0f);
        const float* in = static_cast<const float*>(pixels);
        for (size_t i = 0; i < n; ++i)
            std::memcpy(&spread[4 * i], in + 3 * i, 3 * sizeof(float));
        source = reinterpret_cast<U8*>(spread.data());
        stride = width * 16;
    }
    const bool ok = !Failed(encoder->SetPixelFormat(encoder.get(), *formats[kind])) &&
                    !Failed(encoder->SetSize(encoder.get(), static_cast<I32>(width), static_cast<I32>(height))) &&
                    !Failed(encoder->SetResolution(encoder.get(), 100.0f, 100.0f)) &&
                    !Failed(encoder->WritePixels(encoder.get(), height, source, stride)) &&
                    !Failed(encoder->Terminate(encoder.get()));
    if (ok)
        encoder.completed();
    return ok;
}

bool encodeJxr(const std::string& path, unsigned width, unsigned height, int kind, const void* pixels)
{
    if (static_cast<unsigned>(kind) > 3u)
        return true;
    std::vector<unsigned char> bytes;
    bool complete = false;
    const std::wstring wide = wideFromUtf8(path, &complete);
    if (!complete || !encodeJxr(bytes, width, height, kind, pixels))
        return false;
    SafeFileWriter file;
    if (!file.open(wide))
        return false;
    file.write(bytes.data(), bytes.size());
    return file.commit();
}

} // namespace kiv3dio
