// __scr_gdt_internal: the debug tools' own helpers. Three file readers that never fail on a file
// that is missing, empty or of the wrong form (they give undefined and let the caller decide), two
// array helpers comparing with the language's ==, and the top-level code that binds them with the
// rectangle and event types (whose code lives in __scr_gdt_internal_rect.cpp and _event.cpp).
// Each read opens its file anew; nothing is cached.
#include "debug_tools/Gdt_Library.h"

// Named: the game's sources share unity batches, and each file keeps its own link entries.
namespace gdt_internal {

QN_BUILTIN(file_exists);
QN_BUILTIN(buffer_load);
QN_BUILTIN(buffer_exists);
QN_BUILTIN(buffer_get_size);
QN_BUILTIN(buffer_read);
QN_BUILTIN(buffer_delete);
QN_BUILTIN(json_parse);
QN_BUILTIN(typeof);
QN_BUILTIN(file_text_open_read);
QN_BUILTIN(file_text_eof);
QN_BUILTIN(file_text_read_string);
QN_BUILTIN(file_text_readln);
QN_BUILTIN(file_text_close);
QN_BUILTIN(array_length);
QN_BUILTIN(array_push);
QN_BUILTIN(array_delete);
QN_GLOBAL(__gdt_Rect);
QN_GLOBAL(__gdt_file_read_json);
QN_GLOBAL(__gdt_file_read_string);
QN_GLOBAL(__gdt_file_read_text_lines);
QN_GLOBAL(__gdt_array_contains);
QN_GLOBAL(__gdt_array_remove_all);
QN_GLOBAL(__gdt_Event);

constexpr double BUFFER_STRING = 11;  // the bytes up to the first zero byte or the end

const qn::ConstString TYPE_STRUCT{"struct"};
const qn::ConstString TYPE_ARRAY{"array"};

// array_length as the language gives it: undefined for a value that is no array, which then
// compares with nothing, so the loops over it do not run.
qn::Value Length(ZKObjectBase* self, ZKObjectBase* other, const RValue& array) {
    qn::Value n;
    qn::Call(builtin_array_length, self, other, n, array);
    return n;
}

// The whole file as text, up to a zero byte; undefined when it is missing, cannot be loaded or is
// empty. The bytes stay as they are (no mark removed, no line end changed).
QN_VALUE_SCRIPT_FUNCTION(__gdt_file_read_string) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    frame.Line(2);
    qn::Value found;
    if (!qn::Truth(qn::Call(builtin_file_exists, self, other, found, arg[0]))) return qn::Value();
    frame.Line(3);
    qn::Value buffer, loaded;
    qn::Call(builtin_buffer_load, self, other, buffer, arg[0]);
    if (!qn::Truth(qn::Call(builtin_buffer_exists, self, other, loaded, buffer))) return qn::Value();
    frame.Line(4);
    qn::Value text, size, ignored;
    if (qn::Greater(qn::Call(builtin_buffer_get_size, self, other, size, buffer), 0.0))
        qn::Call(builtin_buffer_read, self, other, text, buffer, BUFFER_STRING);
    frame.Line(6);
    qn::Call(builtin_buffer_delete, self, other, ignored, buffer);
    return text;
}

// A struct or an array, else undefined: the parse error of a missing, empty or broken file is
// dropped, and JSON whose top level is a number, string, bool or null counts as none.
QN_VALUE_SCRIPT_FUNCTION(__gdt_file_read_json) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    frame.Line(10);
    qn::Value text;
    qn::CallMethod(qn::Global(global___gdt_file_read_string), self, other, text, arg[0]);
    qn::Value value;
    try {
        qn::TryGuard guard;
        frame.Line(12);
        qn::Call(builtin_json_parse, self, other, value, text);
    } catch (const ScriptException&) {
        value.Clear();
    }
    frame.Line(14);
    qn::Value kind;
    qn::Call(builtin_typeof, self, other, kind, value);
    if (!qn::Equal(kind, TYPE_STRUCT) && !qn::Equal(kind, TYPE_ARRAY)) return qn::Value();
    return value;
}

// One string per line without its line end; undefined only when the file cannot be opened, an
// empty array for an empty file.
QN_VALUE_SCRIPT_FUNCTION(__gdt_file_read_text_lines) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    frame.Line(20);
    qn::Value file;
    if (qn::Less(qn::Call(builtin_file_text_open_read, self, other, file, arg[0]), 0.0)) return qn::Value();
    frame.Line(21);
    qn::Value lines = qn::NewArray(self, other);
    qn::Value eof, line, ignored;
    while (!qn::Truth(qn::Call(builtin_file_text_eof, self, other, eof, file))) {
        frame.Line(23);
        qn::Call(builtin_file_text_read_string, self, other, line, file);
        qn::Call(builtin_array_push, self, other, ignored, lines, line);
        frame.Line(24);
        qn::Call(builtin_file_text_readln, self, other, ignored, file);
    }
    frame.Line(26);
    qn::Call(builtin_file_text_close, self, other, ignored, file);
    return lines;
}

QN_VALUE_SCRIPT_FUNCTION(__gdt_array_contains) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    frame.Line(30);
    const qn::Value n = Length(self, other, arg[0]);
    for (double i = 0; qn::Less(i, n); ++i) {
        frame.Line(31);
        if (qn::Equal(qn::Element(arg[0], int32_t(i)), arg[1])) return qn::Value::Bool(true);
    }
    return qn::Value::Bool(false);
}

// Removes every element equal to the value, in place (every holder of the array sees it); the
// element that moves into a freed place is compared too. Gives how many went.
QN_VALUE_SCRIPT_FUNCTION(__gdt_array_remove_all) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    frame.Line(36);
    double removed = 0;
    qn::Value n = Length(self, other, arg[0]);
    for (double i = 0; qn::Less(i, n); ++i) {
        frame.Line(37);
        if (!qn::Equal(qn::Element(arg[0], int32_t(i)), arg[1])) continue;
        frame.Line(38);
        qn::Value ignored;
        qn::Call(builtin_array_delete, self, other, ignored, arg[0], i, 1.0);
        --i;
        n -= 1.0;
        ++removed;
    }
    return qn::Value(removed);
}

// The script file's top-level code: the library's types and helpers become globals, in this order.
QN_GLOBAL_SCRIPT_FUNCTION(__scr_gdt_internal) {
    qn::Frame frame(__func__, self);
    frame.Line(1);
    qn::DefineGlobalFunction(global___gdt_Rect, gdt_rect::qnl_Script___gdt_Rect);
    frame.Line(190);
    qn::DefineGlobalFunction(global___gdt_file_read_json, qnl_Script___gdt_file_read_json);
    qn::DefineGlobalFunction(global___gdt_file_read_string, qnl_Script___gdt_file_read_string);
    qn::DefineGlobalFunction(global___gdt_file_read_text_lines, qnl_Script___gdt_file_read_text_lines);
    qn::DefineGlobalFunction(global___gdt_array_contains, qnl_Script___gdt_array_contains);
    qn::DefineGlobalFunction(global___gdt_array_remove_all, qnl_Script___gdt_array_remove_all);
    frame.Line(260);
    qn::DefineGlobalFunction(global___gdt_Event, gdt_event::qnl_Script___gdt_Event);
    return result;
}

}  // namespace gdt_internal
