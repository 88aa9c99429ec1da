// The EXTN chunk: the package count and one offset per package (0 for an empty slot); a package is
// the offsets of its origin, name and a third text (empty), of its file list and of its option
// list. A list is a count and one offset per record. Every offset counts from the image start.
#include <algorithm>
#include <charconv>

#include "tools/datafile/DataFile_Image.h"
#include "tools/datafile/DataFile_Objects.h"

namespace {

// Accepts a word only when the whole of it is a decimal int32: "12x", "+5", an empty word and an
// overflowing number are refused. *out may already be changed when it returns false, as "12x"
// stores 12.
bool WholeNumber(const std::string& word, int32_t* out) {
    const char* end = word.data() + word.size();
    const auto [at, fault] = std::from_chars(word.data(), end, *out);
    return !word.empty() && fault == std::errc() && at == end;
}

// "2,2,1": the argument types of a function.
bool ArgumentTypes(const std::string& list, std::vector<int32_t>* types) {
    size_t from = 0;
    // The test is <= so that an empty last item is still looked at and refused: for "2," the
    // second round starts at the end and finds no number. When no comma is left, from ends one
    // past the size and the loop stops.
    while (from <= list.size()) {
        const size_t comma = std::min(list.find(',', from), list.size());
        int32_t type = 0;
        if (!WholeNumber(list.substr(from, comma - from), &type)) return false;
        types->push_back(type);
        from = comma + 1;
    }
    return true;
}

// True here means that the statement was recognised, not that it was right; a fault shows only in
// *error. The caller has made sure of the three words read without a check.
bool ParseFunction(const std::vector<std::string>& w, DataFileExtensionFile* file, std::string* error) {
    DataFileExtensionFunction f;
    f.name = w[1];
    if (!WholeNumber(w[2], &f.id)) {
        *error = "bad id of extension function " + w[1];
        return true;
    }
    for (size_t i = 3; i < w.size(); ++i) {
        // The branches for args= and kind= also need a value that parses, so "kind=x" falls
        // through to the last branch and is reported as an unknown field.
        const std::string& field = w[i];
        if (field.rfind("external=", 0) == 0) f.externalName = field.substr(9);
        else if (field.rfind("args=", 0) == 0 && ArgumentTypes(field.substr(5), &f.argumentTypes)) continue;
        else if (field == "result=text") f.resultType = 1;
        else if (field.rfind("kind=", 0) == 0 && WholeNumber(field.substr(5), &f.kind)) continue;
        else *error = "unknown extension function field " + field;
    }
    file->functions.push_back(f);
    return true;
}

// The words are the option's name, kind and value in that order; the caller guarantees all four
// words, the statement's own included.
bool ParseOption(const std::vector<std::string>& w, DataFileExtension* e, std::string* error) {
    static const char* const kKinds[] = {"bool", "number", "text"};
    DataFileExtensionOption option{w[1], w[3], -1};
    // The stored kind is the word's place in kKinds: bool is 0, number 1 and text 2. The starting
    // -1 remains when no word matches.
    for (int32_t k = 0; k < 3; ++k)
        if (w[2] == kKinds[k]) option.kind = k;
    if (option.kind < 0) *error = "unknown extension option kind " + w[2];
    e->options.push_back(option);
    return true;
}

void WriteFunction(DataFileBytes& out, const DataFileExtensionFunction& f) {
    out.Text(f.name);
    out.I32(f.id);
    out.I32(f.kind);
    out.I32(f.resultType);
    // With no external name given, the function's own name is written in its place.
    out.Text(f.externalName.empty() ? f.name : f.externalName);
    // A raw argument count, when set, is written as it stands instead of the number of types; the
    // types that follow are those in the list either way.
    out.I32(f.rawArgumentCount ? *f.rawArgumentCount : int32_t(f.argumentTypes.size()));
    for (int32_t type : f.argumentTypes) out.I32(type);
}

// The final function's name goes out before the init function's, although the manifest fields may
// come in either order.
void WriteFile(DataFileBytes& out, const DataFileExtensionFile& file) {
    out.Text(file.fileName);
    out.Text(file.finalName);
    out.Text(file.initName);
    out.I32(file.kind);
    const size_t table = out.OffsetTable(file.functions.size());
    for (size_t i = 0; i < file.functions.size(); ++i) {
        out.Patch(table + 4 * i, uint32_t(out.Pos()));
        WriteFunction(out, file.functions[i]);
    }
}

void WritePackage(DataFileBytes& out, const DataFileExtension& e) {
    out.Text(e.origin);
    out.Text(e.name);
    out.Text("");
    // Two words are reserved for the offsets of the file list and the option list. The second can
    // be filled in only after all the files are written, since their length decides where the
    // options begin.
    const size_t lists = out.Pos();
    out.U32(0);
    out.U32(0);
    out.Patch(lists, uint32_t(out.Pos()));
    const size_t files = out.OffsetTable(e.files.size());
    for (size_t i = 0; i < e.files.size(); ++i) {
        out.Patch(files + 4 * i, uint32_t(out.Pos()));
        WriteFile(out, e.files[i]);
    }
    out.Patch(lists + 4, uint32_t(out.Pos()));
    const size_t options = out.OffsetTable(e.options.size());
    for (size_t i = 0; i < e.options.size(); ++i) {
        out.Patch(options + 4 * i, uint32_t(out.Pos()));
        out.Text(e.options[i].name);
        out.Text(e.options[i].value);
        out.I32(e.options[i].kind);
    }
}

}  // namespace

void DataFile_WriteExtensions(ChunkSink& sink, const DataFileDesc& d) {
    if (d.extensions.empty()) return;
    DataFileBytes out(sink.bytes, sink.texts);
    const size_t c = out.BeginChunk("EXTN");
    const size_t table = out.OffsetTable(d.extensions.size());
    for (size_t i = 0; i < d.extensions.size(); ++i) {
        // An absent package keeps its slot in the table, so the packages after it keep their
        // index.
        if (d.extensions[i].absent) continue;
        out.Patch(table + 4 * i, uint32_t(out.Pos()));
        WritePackage(out, d.extensions[i]);
    }
    out.EndChunk(c);
}

// Returns false only when the statement is not one of the four handled here, so that the caller
// can try elsewhere. True covers both success and a bad statement, so *error must be checked as
// well.
bool DataFile_ParseExtensionStatement(const std::vector<std::string>& w, DataFileDesc* d, std::string* error) {
    const std::string& op = w[0];
    if (op != "extension" && op != "extfile" && op != "extfunction" && op != "extoption") return false;
    // The count includes the statement word itself: extoption needs 4 in all, and the message
    // therefore says 3. The later reads of w rest on this check.
    const size_t needed = op == "extension" || op == "extfile" ? 2 : op == "extfunction" ? 3 : 4;
    if (w.size() < needed) {
        *error = op + " needs " + std::to_string(needed - 1) + " words";
        return true;
    }
    if (op == "extension") {
        DataFileExtension& e = d->extensions.emplace_back();
        e.name = w[1];
        for (size_t i = 2; i < w.size(); ++i) {
            if (w[i].rfind("origin=", 0) == 0) e.origin = w[i].substr(7);
            else *error = "unknown extension field " + w[i];
        }
        return true;
    }
    if (d->extensions.empty()) {
        *error = op + " before any extension";
        return true;
    }
    // Statements build on the latest one before them: files and options join the last extension,
    // and functions join its last file. The order of lines in the manifest thus decides ownership.
    DataFileExtension& e = d->extensions.back();
    if (op == "extoption") return ParseOption(w, &e, error);
    if (op == "extfile") {
        DataFileExtensionFile& file = e.files.emplace_back();
        file.fileName = w[1];
        for (size_t i = 2; i < w.size(); ++i) {
            if (w[i].rfind("init=", 0) == 0) file.initName = w[i].substr(5);
            else if (w[i].rfind("final=", 0) == 0) file.finalName = w[i].substr(6);
            else *error = "unknown extension file field " + w[i];
        }
        return true;
    }
    // Looks only at the current extension, so a file of an earlier extension does not count.
    if (e.files.empty()) {
        *error = "extfunction before any extfile of extension " + e.name;
        return true;
    }
    return ParseFunction(w, &e.files.back(), error);
}
