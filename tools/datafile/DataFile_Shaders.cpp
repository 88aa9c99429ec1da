// Shaders: the SHDR chunk, and the manifest's shader source files.
#include <fstream>
#include <sstream>

#include "tools/datafile/DataFile_Image.h"
#include "tools/datafile/DataFile_Objects.h"

// Writes the shader and effect chunks and reads shader sources from disk. DataFile_LoadShaderFiles
// fills the vertex and fragment texts in the description, so it has to run before
// DataFile_WriteShaders, which writes whatever texts it finds there. Both writers append to the
// sink, patch each offset as its record begins, and write no chunk when their list is empty.
void DataFile_WriteShaders(ChunkSink& sink, const DataFileDesc& d) {
    if (d.shaders.empty()) return;
    DataFileBytes out(sink.bytes, sink.texts);
    const size_t c = out.BeginChunk("SHDR");
    const size_t table = out.OffsetTable(d.shaders.size());
    for (size_t i = 0; i < d.shaders.size(); ++i) {
        const DataFileShader& shader = d.shaders[i];
        out.Patch(table + 4 * i, uint32_t(out.Pos()));
        out.Text(shader.name);
        // The mask clears the top bit: 0x80000001 is written as 1.
        out.I32(shader.typeCode & 0x7FFFFFFF);  // no extension block
        out.Zero(6 * 4);                        // six offsets the runner keeps but does not use
        out.Text(shader.vertex);
        out.Text(shader.fragment);
        out.I32(0);  // attribute names: the runner takes the attributes from the linked program
    }
    out.EndChunk(c);
}

void DataFile_WriteEffects(ChunkSink& sink, const DataFileDesc& d) {
    if (d.effects.empty()) return;
    DataFileBytes out(sink.bytes, sink.texts);
    const size_t c = out.BeginChunk("FEDS");
    out.U32(0);
    const size_t table = out.OffsetTable(d.effects.size());
    for (size_t i = 0; i < d.effects.size(); ++i) {
        out.Patch(table + 4 * i, uint32_t(out.Pos()));
        out.Text(d.effects[i].name);
        out.Text(d.effects[i].info);
    }
    out.EndChunk(c);
}

bool DataFile_LoadShaderFiles(DataFileDesc* d, const std::string& folder, std::string* error) {
    const auto read = [&](const std::string& name, std::string* into) {
        // Without a file name the text already in the shader is kept.
        if (name.empty()) return true;
        std::ifstream in(folder.empty() ? name : folder + "/" + name, std::ios::binary);
        std::ostringstream text;
        if (in) text << in.rdbuf();
        *into = text.str();
        // An empty file is refused like a missing one. Loading stops at the first failure, with
        // earlier shaders already filled.
        if (in && !into->empty()) return true;
        if (error != nullptr) *error = "cannot read shader file " + name;
        return false;
    };
    for (DataFileShader& shader : d->shaders) {
        if (!read(shader.vertexFile, &shader.vertex) || !read(shader.fragmentFile, &shader.fragment)) return false;
    }
    return true;
}
