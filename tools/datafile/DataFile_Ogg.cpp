// Ogg Vorbis images the writer makes from generated tones, so that the project's compressed and
// streamed sounds come from its own encoder run and not from downloaded media.
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "tools/datafile/DataFile_Writer.h"

namespace {

// Copies at once, since the page only points into the stream's buffers, which later libogg calls
// may reuse.
void AppendPage(std::vector<uint8_t>* out, const ogg_page& page) {
    out->insert(out->end(), page.header, page.header + page.header_len);
    out->insert(out->end(), page.body, page.body + page.body_len);
}

}  // namespace

// Encodes a sine, or noise when frequency is not positive, fading linearly to silence. Returns an
// empty vector for unsupported arguments or when the encoder refuses the setup.
std::vector<uint8_t> DataFile_MakeOgg(float frequency, float seconds, int32_t rate, int32_t channels) {
    std::vector<uint8_t> out;
    if (channels < 1 || channels > 2 || rate <= 0) return out;
    vorbis_info vi;
    vorbis_info_init(&vi);
    if (vorbis_encode_init_vbr(&vi, channels, rate, 0.3f) != 0) {
        vorbis_info_clear(&vi);
        return out;
    }
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block vb;
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, 0x51454e4e);  // a fixed serial: the same bytes every build
    ogg_packet header, comments, codebooks;
    vorbis_analysis_headerout(&vd, &vc, &header, &comments, &codebooks);
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &comments);
    ogg_stream_packetin(&os, &codebooks);
    // Flushing forces the headers out, so audio starts on a fresh page as Vorbis in Ogg requires.
    ogg_page page;
    while (ogg_stream_flush(&os, &page) != 0) AppendPage(&out, page);

    // Negative lengths become 0 frames. Half a second at 44100 Hz is 22050 frames: 21 full chunks,
    // then one of 546.
    const int64_t frames = int64_t(std::max(0.0f, seconds) * float(rate));
    constexpr int64_t CHUNK = 1024;
    uint32_t noise = 0x12345678;
    bool ended = false;
    for (int64_t at = 0; !ended;) {
        const int64_t n = std::min(CHUNK, frames - at);
        if (n > 0) {
            float** in = vorbis_analysis_buffer(&vd, int(n));
            for (int64_t i = 0; i < n; ++i) {
                const int64_t f = at + i;
                const double envelope = 1.0 - double(f) / double(frames);
                double v;
                if (frequency > 0) {
                    v = std::sin(2.0 * M_PI * frequency * double(f) / double(rate));
                } else {
                    // The generator wraps modulo 2^32; its upper 16 bits map to -1 up to just
                    // below 1.
                    noise = noise * 1664525u + 1013904223u;
                    v = double(int32_t(noise >> 16) - 32768) / 32768.0;
                }
                for (int32_t c = 0; c < channels; ++c) in[c][i] = float(v * envelope * 0.9);
            }
            vorbis_analysis_wrote(&vd, int(n));
            at += n;
        } else {
            // Writing zero samples signals the end, letting the encoder release its remaining
            // blocks and mark the last packet.
            vorbis_analysis_wrote(&vd, 0);
        }
        // One write may complete no block or several, so drain them all.
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            // No packet is taken here because the bitrate manager hands packets out below.
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&vd, &packet) != 0) {
                ogg_stream_packetin(&os, &packet);
                while (ogg_stream_pageout(&os, &page) != 0) {
                    AppendPage(&out, page);
                    if (ogg_page_eos(&page)) ended = true;
                }
            }
        }
        // Once the end was signalled, this flushes leftovers and guarantees that the loop stops.
        if (n <= 0 && !ended) {
            while (ogg_stream_flush(&os, &page) != 0) AppendPage(&out, page);
            ended = true;
        }
    }
    // The block goes before the encoder state it refers to, and vi goes last because that state
    // uses it.
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return out;
}
