/*
 * Builds a separate FORM image that ties bytecode offsets to source positions and carries the
 * source text. Code entries are first numbered, then the DBGI chunk maps each code index to a
 * record of offset and position pairs, and the SCPT chunk gives the source by the same index. An
 * INST chunk holding a single zero word ends the image. Bytecode without line pairs gets neither a
 * record nor a source.
 */
#include <vector>

#include "tools/datafile/DataFile_Image.h"

std::vector<uint8_t> DataFile_WriteDebugInfo(const DataFileDesc& d) {
    // The code indices as the data file numbers them: the listed entries, then the bytecode ones.
    DataFileNames n;
    for (const std::string& code : d.code) n.Code(code);
    for (const DataFileBytecode& b : d.bytecode) n.Code(b.code);
    std::vector<const DataFileBytecode*> byIndex(n.codeOrder.size(), nullptr);
    // Indexes with no line pairs stay null, and the loops below skip them. The pointers refer into
    // the description, which outlives their use here.
    for (const DataFileBytecode& b : d.bytecode)
        if (!b.lines.empty()) byIndex[size_t(n.code[b.code])] = &b;

    std::vector<uint8_t> bytes;
    DataFileBytes::Texts unused;
    DataFileBytes out(bytes, unused);
    const size_t form = out.BeginChunk("FORM");
    const size_t dbgi = out.BeginChunk("DBGI");
    out.U32(uint32_t(byIndex.size()));
    uint32_t records = 0;
    // Each code index gets its record number or -1: if only indexes 1 and 3 have lines, the words
    // are -1, 0, -1, 1.
    for (const DataFileBytecode* b : byIndex) out.I32(b != nullptr ? int32_t(records++) : -1);
    const size_t offsets = out.OffsetTable(records);
    uint32_t record = 0;
    for (const DataFileBytecode* b : byIndex) {
        if (b == nullptr) continue;
        out.Patch(offsets + 4 * record++, uint32_t(out.Pos()));
        // Counts the int32 values, not the pairs: three pairs are announced as 6.
        out.U32(uint32_t(2 * b->lines.size()));
        for (const auto& [offset, position] : b->lines) out.I32(offset), out.I32(position);
    }
    out.EndChunk(dbgi);

    const size_t scpt = out.BeginChunk("SCPT");
    // This table has a slot for every code index, while the one in DBGI has slots only for the
    // records that exist.
    const size_t sources = out.OffsetTable(byIndex.size());
    for (size_t i = 0; i < byIndex.size(); ++i) {
        if (byIndex[i] == nullptr) continue;
        out.Patch(sources + 4 * i, uint32_t(out.Pos()));
        const std::string& text = byIndex[i]->source;
        out.bytes.insert(out.bytes.end(), text.begin(), text.end());
        out.U8(0);
    }
    out.EndChunk(scpt);
    const size_t inst = out.BeginChunk("INST");
    out.U32(0);
    out.EndChunk(inst);
    // FORM encloses the other chunks, so it is closed after all of them.
    out.EndChunk(form);
    return bytes;
}
