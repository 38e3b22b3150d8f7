#pragma once

// The codec's objects as both sides of the JPEG XR code hold them: the
// encoder in the library, the decoder in a process of its own.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

// Last: the codec's headers define many short macros.
#include <JXRGlue.h>

namespace kiv3dio {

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

} // namespace kiv3dio
