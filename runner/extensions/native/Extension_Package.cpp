/*
 * Turns the EXTN chunk of a data file into package records holding files, functions and options.
 * ExtensionPackages_Read checks the chunk's own table, then goes down from package to file to
 * function, passing one ChunkReader through the whole listing. That reader carries the shared
 * state: the image bounds, the offsets already claimed and whether a fault was printed. A bad
 * offset does not stop the read; it yields 0, empty text or an empty list, and the walk goes on.
 * Lists are sized before they are filled, so a skipped record leaves its slot unfilled and later
 * ones keep their positions.
 */
#include "runner/extensions/native/Extension_Package.h"

#include <cstdio>
#include <cstring>
#include <random>
#include <unordered_set>

#include "runner/runtime/errors/Console.h"

namespace {

constexpr const char* TEMPORARY_ORIGIN = "temp";
constexpr int32_t TEMPORARY_ORIGIN_RANGE = 999;

// Reads words and texts at image offsets, refusing any that do not lie inside the image.
class ChunkReader {
public:
    ChunkReader(const uint8_t* image, uint64_t size) : m_image(image), m_size(size) {}

    // Written as a subtraction because offset + bytes could wrap around in 64 bits. With a size of
    // 100, offset 96 and 4 bytes fit (4 <= 4), 97 and 4 do not (4 > 3), and offset 101 fails the
    // first test, before the subtraction could wrap.
    bool Fits(uint64_t offset, uint64_t bytes) const { return offset <= m_size && bytes <= m_size - offset; }

    int32_t I32(uint64_t offset) {
        if (!Fits(offset, 4)) {
            Fault(offset);
            return 0;
        }
        uint32_t v;
        std::memcpy(&v, m_image + offset, 4);
        return int32_t(v);
    }
    uint32_t U32(uint64_t offset) { return uint32_t(I32(offset)); }

    // The text at the offset the word names; empty for 0 or a text that runs past the image.
    std::string TextAt(uint64_t offsetField) {
        const uint32_t at = U32(offsetField);
        if (at == 0) return "";
        if (at >= m_size) {
            Fault(at);
            return "";
        }
        const void* end = std::memchr(m_image + at, 0, size_t(m_size - at));
        if (end == nullptr) {
            Fault(at);
            return "";
        }
        // memchr has found a zero byte inside the image, so this constructor stops there and
        // cannot run past the end.
        return std::string(reinterpret_cast<const char*>(m_image + at));
    }

    // A count of 4-byte entries that follow at offset, or -1 when they cannot all lie in the image.
    int32_t ListCount(uint64_t offset) {
        const int32_t count = I32(offset);
        // A negative count reads as an empty list; dropping it here keeps the cast to uint64_t
        // below from turning it into a huge number.
        if (count <= 0) return 0;
        if (!Fits(offset + 4, uint64_t(count) * 4)) {
            Fault(offset);
            return -1;
        }
        return count;
    }

    bool Failed() const { return m_failed; }

    // Takes the record at that offset for one listing. A record listed again (two files naming one
    // function record, two packages one file list) would multiply what the chunk declares without
    // costing it a byte, so every listing after the first is refused, the first refusal with a line.
    bool Claim(uint32_t offset) {
        // The set holds bare offsets with no record type, so an offset first read as a file list
        // is later refused as an option list or a function too.
        if (m_claimed.insert(offset).second) return true;
        if (!m_reportedShared)
            MainConsole->Printf("EXTN: the record at offset %u is listed more than once; only its first listing is read\n",
                                unsigned(offset));
        m_reportedShared = true;
        return false;
    }

private:
    void Fault(uint64_t offset) {
        if (!m_failed) MainConsole->Printf("EXTN: offset %llu lies outside the data file; the record is skipped\n",
                                           static_cast<unsigned long long>(offset));
        m_failed = true;
    }

    const uint8_t* m_image;
    uint64_t m_size;
    bool m_failed = false;
    std::unordered_set<uint32_t> m_claimed;
    bool m_reportedShared = false;
};

void ReadFunction(ChunkReader& r, uint32_t at, ExtensionFunction* f) {
    f->name = r.TextAt(at);
    f->id = r.I32(at + 4);
    f->kind = r.I32(at + 8);
    f->resultType = r.I32(at + 12);
    f->externalName = r.TextAt(at + 16);
    f->argumentCount = r.I32(at + 20);
    // argumentCount stays as read even above 16, while only the first 16 types are stored: a count
    // of 20 fills all 16 slots and skips four words. Code that walks argumentTypes must apply the
    // same cap.
    for (int32_t k = 0; k < f->argumentCount && k < EXTENSION_STORED_ARGUMENT_TYPES; ++k) f->argumentTypes[k] = r.I32(at + 24 + 4 * uint64_t(k));
}

void ReadFile(ChunkReader& r, uint32_t at, ExtensionFile* file) {
    file->fileName = r.TextAt(at);
    file->finalName = r.TextAt(at + 4);
    file->initName = r.TextAt(at + 8);
    file->kind = r.I32(at + 12);
    const int32_t count = r.ListCount(at + 16);
    if (count < 0) return;
    file->functions.resize(size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t f = r.U32(at + 20 + 4 * uint64_t(i));
        if (f != 0 && r.Claim(f)) ReadFunction(r, f, &file->functions[size_t(i)]);
    }
}

void ReadPackage(ChunkReader& r, uint32_t at, ExtensionPackage* p) {
    p->origin = r.TextAt(at);
    p->name = r.TextAt(at + 4);
    p->thirdText = r.TextAt(at + 8);
    const uint32_t files = r.U32(at + 12);
    if (files != 0 && r.Claim(files)) {
        const int32_t count = r.ListCount(files);
        // ListCount gives -1 for a list that does not fit; the resize turns that into 0, and the
        // loop below then makes no pass.
        p->files.resize(size_t(count > 0 ? count : 0));
        for (int32_t i = 0; i < count; ++i) {
            const uint32_t f = r.U32(files + 4 + 4 * uint64_t(i));
            if (f != 0 && r.Claim(f)) ReadFile(r, f, &p->files[size_t(i)]);
        }
    }
    const uint32_t options = r.U32(at + 16);
    if (options != 0 && r.Claim(options)) {
        const int32_t count = r.ListCount(options);
        p->options.resize(size_t(count > 0 ? count : 0));
        for (int32_t i = 0; i < count; ++i) {
            const uint32_t o = r.U32(options + 4 + 4 * uint64_t(i));
            if (o == 0 || !r.Claim(o)) continue;
            ExtensionOption& option = p->options[size_t(i)];
            option.name = r.TextAt(o);
            option.value = r.TextAt(o + 4);
            option.kind = r.I32(o + 8);
        }
    }
}

}  // namespace

// A generator of its own: the placeholder must not move the game's random sequence.
static int32_t TemporaryNumber() {
    // Seeded once, on the first package made, and shared by later ones. The remainder gives 0 to
    // 998, so origins run from "temp0" to "temp998", and two packages can draw the same one.
    static std::minstd_rand generator(std::random_device{}());
    return int32_t(generator() % TEMPORARY_ORIGIN_RANGE);
}

ExtensionPackage::ExtensionPackage() : origin(TEMPORARY_ORIGIN + std::to_string(TemporaryNumber())) {}

const ExtensionFunction* ExtensionPackage::FindFunction(const char* text) const {
    if (text == nullptr) return nullptr;
    for (const ExtensionFile& file : files)
        for (const ExtensionFunction& f : file.functions)
            if (f.name == text) return &f;
    return nullptr;
}

const ExtensionOption* ExtensionPackage::FindOption(const char* text) const {
    if (text == nullptr) return nullptr;
    for (const ExtensionOption& option : options)
        if (option.name == text) return &option;
    return nullptr;
}

bool ExtensionPackages_Read(const uint8_t* image, uint64_t imageSize, uint64_t chunkOffset, uint32_t length,
                            ExtensionPackages* packages) {
    ChunkReader r(image, imageSize);
    packages->clear();
    if (length < 4 || !r.Fits(chunkOffset, length)) {
        MainConsole->Printf("%s", "EXTN: the chunk is too short for its package count\n");
        return false;
    }
    const uint32_t count = r.U32(chunkOffset);
    // The check above guarantees a length of at least 4, so the subtraction cannot wrap. A length
    // of 12 leaves 8 bytes, room for 2 offsets; a count of 3 needs 12 and is refused before the
    // resize below.
    if (uint64_t(count) * 4 > length - 4) {
        MainConsole->Printf("EXTN: %u package offsets do not fit in the chunk\n", count);
        return false;
    }
    packages->resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = r.U32(chunkOffset + 4 + 4 * uint64_t(i));
        if (at == 0 || !r.Claim(at)) continue;
        (*packages)[i] = std::make_unique<ExtensionPackage>();
        ReadPackage(r, at, (*packages)[i].get());
    }
    return true;
}
