// The data-file image and the checked reader every chunk reader uses.
//
// The whole data file stays in memory for the run and readers keep pointers into it, so nothing
// read from it may point outside it. Every offset, count and length a reader takes from the file
// goes through ImageReader, which answers 0 (or null) for anything outside the image and remembers
// the first bad offset with the chunk it was met in. The offset remembered is one in the file: a
// bad number that points past the image's end is remembered by the field it was read from (the last
// field read before the fault). A reader checks Failed() before it keeps what
// it read; the walk then ends loading with "Failed to load the game" and a line naming the chunk
// and the offset. Counts are checked against the bytes that could hold them before any loop runs
// or anything is allocated, so a hostile count costs neither time nor memory: a reader given its
// chunk's bounds checks a count that stands inside the chunk against the chunk's end (a chunk's
// tables lie inside it), any other against the image's end.
#pragma once

#include <cstddef>
#include <cstdint>

struct DataImage {
    const uint8_t* base = nullptr;
    size_t size = 0;
};

// The image of the game being loaded (empty before RunnerLoadGame and after shut-down).
const DataImage& GameData_Image();
void GameData_SetImage(const uint8_t* base, size_t size);

// True when the address lies from the image start to its end inclusive: text there is the
// image's and is never freed.
bool GameData_ContainsPointer(const void* address);

// The first bad offset met while loading: the chunk's tag and the offset from the image start.
struct DataFileFault {
    bool set = false;
    char chunk[5] = {};
    uint64_t offset = 0;
};
const DataFileFault& GameData_Fault();
void GameData_ClearFault();

class ImageReader {
public:
    // A reader over the image for the chunk with that tag (4 characters; used in the fault).
    ImageReader(const DataImage& image, const char* chunkTag);
    // The same, knowing where the chunk's data lies: Fits then keeps the chunk's tables inside it.
    ImageReader(const DataImage& image, const char* chunkTag, uint64_t chunkData, uint64_t chunkLength);

    // Little-endian reads at an offset from the image start; 0 and a fault outside the image.
    uint8_t U8(uint64_t offset);
    uint16_t U16(uint64_t offset);
    uint32_t U32(uint64_t offset);
    int32_t I32(uint64_t offset) { return int32_t(U32(offset)); }
    uint64_t U64(uint64_t offset);
    float F32(uint64_t offset);
    // A float the runner keeps as a whole number, truncated toward zero; NaN, an infinity or a
    // value past the int32 range is a fault (0).
    int32_t TruncatedF32(uint64_t offset);
    // The NUL-terminated text a string reference names: null for 0; null and a fault when the
    // offset or the text's end lies outside the image.
    const char* Text(uint32_t reference);
    // The address of length bytes at offset; null and a fault unless they lie inside the image.
    const uint8_t* Bytes(uint64_t offset, uint64_t length);
    // True when count items of itemSize bytes fit from offset to the chunk's end (an offset inside
    // the chunk given) or the image's end; else a fault.
    bool Fits(uint64_t offset, uint64_t count, uint64_t itemSize);
    // Records a fault at offset (a value the reader refuses, not only a read outside the image).
    void Fail(uint64_t offset);

    bool Failed() const { return m_failed; }
    const DataImage& Image() const { return m_image; }

private:
    DataImage m_image;
    uint64_t m_chunkStart = 0, m_chunkEnd = 0;  // both 0: no chunk given
    uint64_t m_lastField = 0;                   // where the last read inside the image began
    char m_tag[5];
    bool m_failed = false;
};
