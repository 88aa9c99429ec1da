// The script, object and asset-lookup built-ins in a writer-made game: the asset search order,
// object queries, and scripts and built-ins called by number with plain and array arguments.
#include <string>
#include <vector>

#include "runner/instances/objects/Object_Class.h"
#include "runner/runtime/code/Function_Table.h"
#include "runner/runtime/kit/Script_Kit.h"
#include "runner/runtime/values/Array.h"
#include "runner/runtime/values/RValue_Convert.h"
#include "runner/runtime/values/RefString.h"
#include "tests/startup/Startup_TestSupport.h"
#include "tests/support/Game_Desc.h"

namespace {

// Checks from inside a running game how built-ins answer about assets, objects and scripts. Each
// test describes a small game, writes it and runs it; the game's global script makes the calls and
// stores the answers in globals, which the test compares after Run. The first test covers lookups,
// object queries and calls by number, along with misuse caught as exceptions. The second lets a
// bytecode script fail outside a try block and compares error_last with the error text in the
// output.
QN_BUILTIN(asset_get_index);
QN_BUILTIN(asset_get_type);
QN_BUILTIN(object_get_sprite);
QN_BUILTIN(object_get_parent);
QN_BUILTIN(object_is_ancestor);
QN_BUILTIN(object_get_solid);
QN_BUILTIN(object_set_solid);
QN_BUILTIN(script_execute);
QN_BUILTIN(script_execute_ext);
QN_BUILTIN(script_get_name);
QN_BUILTIN(script_exists);
QN_BUILTIN(max);
QN_BUILTIN(object_add);
QN_BUILTIN(object_get_name);

// The answers stand in the order the probe makes its calls and are compared as whole lists, so a
// call added or moved in resource_probe shifts the expected values too.
struct ResourceSeen {
    std::vector<std::pair<double, double>> lookups;  // (index, type) per name asked
    std::vector<double> objects;
    std::vector<double> calls;
    std::vector<std::string> names;
    std::vector<std::string> errors;
    int32_t objectCount = -1;  // before object_add
};
ResourceSeen g_resourceSeen;

// Sums its arguments and reports how many it was given (count x 1000 + sum).
QN_SCRIPT_FUNCTION(res_add) {
    qn::Frame frame(__func__, self);
    double sum = 0;
    // A sum below 1000 keeps the two parts apart: 2005 means two arguments adding up to 5.
    for (int32_t i = 0; i < argc; ++i) sum += args[i]->val;
    *result = RValue_MakeReal(argc * 1000 + sum);
    return result;
}

RValue MakeArray(std::initializer_list<double> values) {
    RValue v = RValue_MakeUndefined();
    std::vector<double> list(values);
    RValue_CreateRealArray(&v, int32_t(list.size()), list.data());
    return v;
}

QN_GLOBAL_SCRIPT_FUNCTION(resource_probe) {
    qn::Frame frame(__func__, self);
    qn::Value v;
    // The fourth name must stay res_add: its index is taken from lookups[3] below as the script's
    // number.
    for (const char* name : {"objCar", "shared", "sprCar", "res_add", "rm_res", "nothing", ""}) {
        RValue text = RValue_MakeUndefined();
        RValue_InitString(&text, name);
        const double index = qn::Call(builtin_asset_get_index, self, other, v, text).val;
        const double type = qn::Call(builtin_asset_get_type, self, other, v, text).val;
        g_resourceSeen.lookups.push_back({index, type});
        RValue_Free(&text);
    }
    for (double o : {0.0, 1.0, 2.0, 9.0}) g_resourceSeen.objects.push_back(qn::Call(builtin_object_get_sprite, self, other, v, o).val);
    g_resourceSeen.objects.push_back(qn::Call(builtin_object_get_parent, self, other, v, 2.0).val);
    g_resourceSeen.objects.push_back(qn::Call(builtin_object_is_ancestor, self, other, v, 2.0, 0.0).val);
    // An object does not count as its own ancestor, so this gives 0.
    g_resourceSeen.objects.push_back(qn::Call(builtin_object_is_ancestor, self, other, v, 0.0, 0.0).val);
    RValue word = RValue_MakeUndefined();
    RValue_InitString(&word, "not a number");
    qn::Call(builtin_object_set_solid, self, other, v, 9.0, word);  // no object: not read
    RValue_Free(&word);
    qn::Call(builtin_object_set_solid, self, other, v, 0.0, 1.0);
    g_resourceSeen.objects.push_back(qn::Call(builtin_object_get_solid, self, other, v, 0.0).val);
    // Taken before the adds and used as the expected new index, because the game may hold more
    // objects than the three it describes.
    g_resourceSeen.objectCount = Object_Count();
    for (int i = 0; i < 2; ++i) {
        const double made = qn::Call(builtin_object_add, self, other, v).val;
        g_resourceSeen.objects.push_back(made);
        g_resourceSeen.names.push_back(ZKGetString(&qn::Call(builtin_object_get_name, self, other, v, made), 0));
    }

    const double script = g_resourceSeen.lookups[3].first;
    g_resourceSeen.calls.push_back(qn::Call(builtin_script_execute, self, other, v, script, 2.0, 3.0).val);
    int32_t maxRow = -1;
    // A built-in is called by its row in the function table, which is looked up here instead of
    // assumed.
    Function_FindId("max", &maxRow);
    g_resourceSeen.calls.push_back(qn::Call(builtin_script_execute, self, other, v, double(maxRow), 4.0, 9.0, 1.0).val);
    const RValue list = MakeArray({1, 2, 3});
    // An offset and a count may follow the array. {1, 2, 3} whole gives 3006, from offset 1 it
    // gives 2005, offset 1 with count 1 gives 1002, and offset 3, the length itself, is allowed
    // and passes no arguments, which gives 0.
    g_resourceSeen.calls.push_back(qn::Call(builtin_script_execute_ext, self, other, v, script, list).val);
    g_resourceSeen.calls.push_back(qn::Call(builtin_script_execute_ext, self, other, v, script, list, 1.0).val);
    g_resourceSeen.calls.push_back(qn::Call(builtin_script_execute_ext, self, other, v, script, list, 1.0, 1.0).val);
    g_resourceSeen.calls.push_back(qn::Call(builtin_script_execute_ext, self, other, v, script, list, 3.0).val);
    g_resourceSeen.calls.push_back(qn::Call(builtin_script_execute_ext, self, other, v, double(maxRow), list).val);
    g_resourceSeen.calls.push_back(qn::Call(builtin_script_exists, self, other, v, script).val);
    g_resourceSeen.calls.push_back(qn::Call(builtin_script_exists, self, other, v, script + 7).val);
    for (double n : {-5.0, script, double(maxRow), 99999.0})
        g_resourceSeen.names.push_back(ZKGetString(&qn::Call(builtin_script_get_name, self, other, v, n), 0));

    // Misuse, each in a try scope so every report is seen.
    struct Bad {
        double number;
        RValue array;
        int32_t extra;  // -1: no offset argument
    };
    // Offset 4 is one past the largest allowed, 3. A plain number is reported as not an array when
    // no offset is given, but with offset 1 the range report comes instead, as if for an array of
    // length 0.
    const Bad bad[] = {
        {script, list, 4},
        {script, RValue_MakeReal(5), -1},
        {script, RValue_MakeReal(5), 1},
        {script + 7, list, -1},
    };
    for (const Bad& b : bad) {
        try {
            // Under this scope a script error arrives as a ScriptException; it is opened afresh
            // for each call.
            ErrorTryScope scope;
            if (b.extra < 0)
                qn::Call(builtin_script_execute_ext, self, other, v, b.number, b.array);
            else
                qn::Call(builtin_script_execute_ext, self, other, v, b.number, b.array, double(b.extra));
            g_resourceSeen.errors.push_back("");
        } catch (const ScriptException& e) {
            g_resourceSeen.errors.push_back(e.Message());
        }
    }
    // The caller's array is whole after its elements were passed on.
    g_resourceSeen.calls.push_back(list.pArray->length);
    g_resourceSeen.calls.push_back(list.pArray->elements[2].val);
    RValue_Free(const_cast<RValue*>(&list));
    return result;
}

using ResourceGame = StartupFixture;

TEST_F(ResourceGame, AssetsObjectsAndScriptsAnswerGameCode) {
    DataFileDesc d;
    d.gameName = "resource_game";
    d.pages.push_back(DataFilePage{4, 4, {}});
    d.pageItems = {0};
    // Positions become indexes: the sprite shared is 2 while the object shared is 1, so the lookup
    // shows which of the two was found.
    for (const char* name : {"sprOther", "sprCar", "shared"}) {
        DataFileSprite sprite;
        sprite.name = name;
        sprite.width = 4, sprite.height = 4;
        sprite.frames = {0};
        sprite.masks = {std::vector<uint8_t>(4, 0xFF)};
        d.sprites.push_back(sprite);
    }
    DataFileObject car{"objCar"};
    car.sprite = 1;
    DataFileObject shared{"shared"};
    DataFileObject truck{"objTruck", "objCar"};
    truck.sprite = 2;
    d.objects = {car, shared, truck};
    d.scripts.push_back({"qnl_Script_res_add", "qnl_Script_res_add"});
    d.globalScripts = {"qnl_GlobalScript_resource_probe"};
    d.functions = {"asset_get_index", "asset_get_type", "object_get_sprite", "object_get_parent", "object_is_ancestor",
                   "object_get_solid", "object_set_solid", "script_execute", "script_execute_ext", "script_get_name",
                   "script_exists", "max", "object_add", "object_get_name"};
    for (const char* name : {"rm_res", "res_add"}) {
        d.rooms.push_back(EmptyRoom(name));
    }
    g_resourceSeen = {};
    ASSERT_EQ(Run("-game " + Write(d) + " -headless -noaudio"), 0) << output;

    // The types seen here are 0 object, 1 sprite, 3 room, 6 script and -1 for nothing found.
    const std::vector<std::pair<double, double>> lookups = {
        {0, 0},       // objCar
        {1, 0},       // an object and a sprite share the name: the object
        {1, 1},       // sprCar
        {100000, 6},  // a script and a room share the name: the script, as its callable number
        {0, 3},       // rm_res
        {-1, -1},
        {-1, -1},
    };
    EXPECT_EQ(g_resourceSeen.lookups, lookups);
    // object_add takes the object count as the new index, twice in a row.
    const int32_t n = g_resourceSeen.objectCount;
    ASSERT_GE(n, 3);
    // Sprites of objects 0, 1, 2 and 9, then the parent of 2, the ancestor tests (2, 0) and (0,
    // 0), solid of 0, and the two new indexes. -1 stands both for no sprite and for no such
    // object.
    EXPECT_EQ(g_resourceSeen.objects, (std::vector<double>{1, -1, 2, -1, 0, 1, 0, 1, double(n), double(n + 1)}));
    // max(4, 9, 1) gives the 9 and max over the list the first lone 3; the last two entries are
    // the array's length and last element after the calls.
    EXPECT_EQ(g_resourceSeen.calls, (std::vector<double>{2005, 9, 3006, 2005, 1002, 0, 3, 1, 0, 3, 3}));
    EXPECT_EQ(g_resourceSeen.names,
              (std::vector<std::string>{"__ZKInternalObject__" + std::to_string(n), "__ZKInternalObject__" + std::to_string(n + 1),
                                        "<undefined>", "res_add", "max", "<unknown>"}));
    EXPECT_EQ(g_resourceSeen.errors,
              (std::vector<std::string>{"array base offset 4 is out of range 0..3",
                                        "script_execute_ext : argument 2 is not an array",
                                        "array base offset 1 is out of range 0..0",
                                        "Trying to execute non-existing script."}));
}

}  // namespace

namespace {

QN_BUILTIN_VARIABLE(error_last);
std::string g_lastAfterFailure;

// Calls the failing script outside any try block, as game code would, and reads error_last.
QN_GLOBAL_SCRIPT_FUNCTION(res_fail_probe) {
    qn::Frame frame(__func__, self);
    qn::Value v;
    // The base number is the first script, here res_mod, the one script this game has; 5 mod 0
    // then fails.
    qn::Call(builtin_script_execute, self, other, v, double(FUNCTION_ID_SCRIPT_BASE), 5.0);
    // Control has to come back here after the failed call, or the text stays empty.
    g_lastAfterFailure = ZKGetString(&qn::BuiltIn(self, bvar_error_last).Get(), 0);
    return result;
}

// A bytecode script that fails under script_execute leaves its error as the last error, said to
// have happened in that script (it used to be left as the interpreter's text alone).
TEST_F(ResourceGame, AFailingBytecodeScriptLeavesItsErrorInItsName) {
    DataFileDesc d;
    d.gameName = "resource_failure";
    d.scripts.push_back({"qnl_Script_res_mod", "qnl_Script_res_mod"});
    // res_mod(n): return n mod 0
    d.bytecode = {{"qnl_Script_res_mod", "push.v -13.#0\npush.i 0\nmod.i.v\nret.v\n", 0, 1}};
    d.globalScripts = {"qnl_GlobalScript_res_fail_probe"};
    d.functions = {"script_execute"};
    d.rooms.push_back(EmptyRoom("rm_fail"));
    ExpectError("DoMod :: Divide by zero");
    g_lastAfterFailure.clear();
    // The exit code is not compared, unlike in the test above; the output and the stored text
    // decide.
    Run("-game " + Write(d) + " -headless -noaudio");
    const std::string mark = "ERROR!!! :: ";
    const size_t shown = output.find(mark);
    ASSERT_NE(shown, std::string::npos) << output;
    const std::string where = "\n\n\nDoMod :: Divide by zero\nat qnl_Script_res_mod\n";
    const size_t end = output.find(where, shown);
    ASSERT_NE(end, std::string::npos) << output;
    // Cuts from behind the mark to the end of where. With the mark, 12 characters, at 100 and
    // where, 49 characters, at 150, it starts at 112 and takes 150 + 49 - 100 - 12 = 87
    // characters, up to 199.
    const std::string text = output.substr(shown + mark.size(), end + where.size() - shown - mark.size());
    // error_last holds the same text as the output, headed by the script's name without its
    // qnl_Script_ prefix.
    EXPECT_EQ(g_lastAfterFailure, "In script res_mod:\n" + text);
}

}  // namespace
