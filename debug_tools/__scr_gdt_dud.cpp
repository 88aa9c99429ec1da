// __scr_gdt_dud: a line of debug text for one frame. dud_show_text draws nothing itself: it hands
// the line to every on-screen text object, which shows what it gathered at its next GUI draw and
// then forgets it, so a line meant to stay is sent again every frame.
#include "debug_tools/Gdt_Library.h"

// Named: the game's sources share unity batches, and each file keeps its own link entries.
namespace gdt_dud {

QN_BUILTIN(string);
QN_BUILTIN(array_push);
QN_VARIABLE(_lines);
QN_GLOBAL(dud_show_text);

// function dud_show_text(text): with (__obj_gdt_dud) array_push(_lines, string(text));
QN_SCRIPT_FUNCTION(dud_show_text) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    frame.Line(2);
    const qn::Value duds(asset::__obj_gdt_dud);
    for (qn::With with(self, other, duds); with.Next();) {
        frame.Line(3);
        qn::Value line, ignored;
        qn::Call(builtin_string, self, other, line, arg[0]);
        qn::Call(builtin_array_push, self, other, ignored, qn::Member(self, var__lines), line);
    }
    return result;
}

QN_GLOBAL_SCRIPT_FUNCTION(__scr_gdt_dud) {
    qn::Frame frame(__func__, self);
    frame.Line(1);
    qn::DefineGlobalFunction(global_dud_show_text, qnl_Script_dud_show_text);
    return result;
}

}  // namespace gdt_dud
