// __scr_gdt_build_tools: named values of the build's environment, from the NAME=VALUE lines of
// "__build_tools_pre_build_env_vars.txt" (save area first, then beside the data file). The name is
// what comes before the first "=", the value all after it, further "=" included; nothing is
// trimmed or converted, a line without "=" is passed over and the last line of a name wins.
//
// The file is read once per run into a map (again only if something destroyed the map); a missing
// file leaves the map empty, and later lookups do not look for the file again.
#include "debug_tools/Gdt_Library.h"

// Named: the game's sources share unity batches, and each file keeps its own link entries.
namespace gdt_build_tools {

QN_BUILTIN(ds_exists);
QN_BUILTIN(ds_map_create);
QN_BUILTIN(ds_map_set);
QN_BUILTIN(ds_map_exists);
QN_BUILTIN(ds_map_find_value);
QN_BUILTIN(ds_map_size);
QN_BUILTIN(ds_map_find_first);
QN_BUILTIN(ds_map_find_next);
QN_BUILTIN(array_create);
QN_BUILTIN(string_pos);
QN_BUILTIN(string_copy);
QN_BUILTIN(string_length);
QN_VARIABLE(map);
QN_VARIABLE(names);
QN_GLOBAL(__gdt_file_read_text_lines);
QN_GLOBAL(build_tools_get_env_var);
QN_GLOBAL(build_tools_get_env_var_names);
QN_GLOBAL(__build_tools_get_env_var_map);

const qn::ConstString ENV_FILE{"__build_tools_pre_build_env_vars.txt"};
const qn::ConstString EQUALS{"="};
constexpr double NO_MAP = -1;

qn::Value EnvMap(ZKObjectBase* self, ZKObjectBase* other) {
    qn::Value map;
    qn::CallMethod(qn::Global(global___build_tools_get_env_var_map), self, other, map);
    return map;
}

// One NAME=VALUE line into the map.
void Store(ZKObjectBase* self, ZKObjectBase* other, const RValue& map, const RValue& line) {
    qn::Value at, name, value, length, ignored;
    qn::Call(builtin_string_pos, self, other, at, EQUALS, line);
    if (!qn::Greater(at, 0.0)) return;
    qn::Call(builtin_string_copy, self, other, name, line, 1.0, qn::Sub(at, 1.0));
    qn::Call(builtin_string_length, self, other, length, line);
    qn::Call(builtin_string_copy, self, other, value, line, qn::Add(at, 1.0), length);
    qn::Call(builtin_ds_map_set, self, other, ignored, map, name, value);
}

// function __build_tools_get_env_var_map(): the map of the file's values, read on first use.
QN_VALUE_SCRIPT_FUNCTION(__build_tools_get_env_var_map) {
    qn::Frame frame(__func__, self);
    qn::ScriptLink script(__func__);
    qn::Statics statics(script);
    if (statics.Object() == nullptr) return qn::Value(NO_MAP);
    if (!qn::HasMember(statics.Object(), var_map)) statics.Set(var_map, NO_MAP);
    frame.Line(3);
    qn::Value exists;
    if (qn::Truth(qn::Call(builtin_ds_exists, self, other, exists, statics.Get(var_map), gdt::DS_TYPE_MAP)))
        return statics.Get(var_map);
    frame.Line(5);
    qn::Value map, lines;
    qn::Call(builtin_ds_map_create, self, other, map);
    statics.Set(var_map, map);
    qn::CallMethod(qn::Global(global___gdt_file_read_text_lines), self, other, lines, ENV_FILE);
    const int32_t n = qn::ArrayLength(lines);  // none when the file could not be opened
    for (int32_t i = 0; i < n; ++i) {
        frame.Line(8);
        Store(self, other, map, qn::Element(lines, i));
    }
    return map;
}

// function build_tools_get_env_var(name): the value as a string, or undefined. The name is matched
// as the map matches keys, unconverted.
QN_VALUE_SCRIPT_FUNCTION(build_tools_get_env_var) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    frame.Line(20);
    const qn::Value map = EnvMap(self, other);
    qn::Value found;
    if (!qn::Truth(qn::Call(builtin_ds_map_exists, self, other, found, map, arg[0]))) return qn::Value();
    qn::Value value;
    qn::Call(builtin_ds_map_find_value, self, other, value, map, arg[0]);
    return value;
}

// function build_tools_get_env_var_names(): every name, in the map's order; the same array on
// every call, made once.
QN_VALUE_SCRIPT_FUNCTION(build_tools_get_env_var_names) {
    qn::Frame frame(__func__, self);
    qn::ScriptLink script(__func__);
    qn::Statics statics(script);
    frame.Line(26);
    const qn::Value map = EnvMap(self, other);
    if (statics.Object() == nullptr) return qn::Value();
    if (!qn::HasMember(statics.Object(), var_names)) statics.Set(var_names, qn::Undefined());
    frame.Line(28);
    if (RValue_Kind(&statics.Get(var_names).Get()) == VALUE_UNDEFINED) {
        qn::Value size, names, key;
        qn::Call(builtin_ds_map_size, self, other, size, map);
        qn::Call(builtin_array_create, self, other, names, size, qn::Undefined());
        qn::Call(builtin_ds_map_find_first, self, other, key, map);
        for (int32_t i = 0; RValue_Kind(&key.Get()) != VALUE_UNDEFINED; ++i) {
            frame.Line(32);
            qn::SetElement(names, i, key, self);
            qn::Value next;
            qn::Call(builtin_ds_map_find_next, self, other, next, map, key);
            key = std::move(next);
        }
        statics.Set(var_names, names);
    }
    return statics.Get(var_names);
}

QN_GLOBAL_SCRIPT_FUNCTION(__scr_gdt_build_tools) {
    qn::Frame frame(__func__, self);
    frame.Line(1);
    qn::DefineGlobalFunction(global_build_tools_get_env_var, qnl_Script_build_tools_get_env_var);
    qn::DefineGlobalFunction(global_build_tools_get_env_var_names, qnl_Script_build_tools_get_env_var_names);
    qn::DefineGlobalFunction(global___build_tools_get_env_var_map, qnl_Script___build_tools_get_env_var_map);
    return result;
}

}  // namespace gdt_build_tools
