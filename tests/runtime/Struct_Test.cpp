// Structs: constructors written as compiled script code, `new`, function statics, the shared
// prototypes, the default text form and the internal built-ins that make objects.
#include <gtest/gtest.h>

#include <string>

#include "runner/runtime/code/Code_Entry.h"
#include "runner/runtime/errors/StackTrace.h"
#include "runner/runtime/script_objects/Function_Exception.h"
#include "runner/runtime/values/Array.h"
#include "runner/runtime/values/RValue_Text.h"
#include "runner/runtime/values/RefString.h"
#include "tests/runtime/ErrorCapture.h"
#include "tests/runtime/Script_Object_TestSupport.h"

namespace {

// ---- constructors in the compiled-script style ----
//
//   function Base(a) constructor { static kind = "base"; first = a; }
//   function Vec(x, y) : Base(x) constructor { static made = 0; xx = x; yy = y; return 99; }

int32_t g_baseId = -1;
// Both ids stay -1 until SetUp registers the scripts. The constructors below read them to find
// their own statics, so they can run only after that.
int32_t g_vecId = -1;
// These flags play the part of the run-once guard around a constructor's static block. They
// outlive a single test while the script tables do not, so SetUp has to clear them or a later test
// would find statics without members.
bool g_baseStaticsDone = false;
bool g_vecStaticsDone = false;
int32_t g_vecStaticRuns = 0;

// A missing argument and a null pointer in the list both read as undefined. The reference returned
// for them points at a function static, so it stays valid after the call.
const RValue& Argument(int32_t argc, RValue** args, int32_t i) {
    static const RValue undefined = RValue_MakeUndefined();
    return i < argc && args[i] != nullptr ? *args[i] : undefined;
}

// The root scope covers self for the whole store, since making the name id and the slot both come
// before the value is written. The value stays the caller's: qnl_Script_Base frees its string
// right after storing it.
void StoreMember(ZKObjectBase* self, const char* name, const RValue& value) {
    GCTempRootScope root(self);
    RValue* slot = self->GetVarForWrite(Variable_GetOrAddId(self, name));
    RValue_Assign(slot, &value);
}

// Runs in two situations. Called directly, self has no prototype yet and ends up with Base's
// statics. Called from qnl_Script_Vec, self already carries Vec's statics, which are swapped out
// while this body runs and put back at the end.
RValue* qnl_Script_Base(ZKObjectBase* self, ZKObjectBase*, RValue* result, int32_t argc, RValue** args) {
    StackTraceScope frame("qnl_Script_Base");
    ZKObjectBase::SetClassName(self, "qnl_Script_Base");
    ZKObjectBase* statics = Code_GetFunctionStatics(g_baseId);
    ZKObjectBase* saved = ZKObjectBase::GetPrototype(self);
    ZKObjectBase::SetPrototype(self, statics);
    if (!g_baseStaticsDone) {
        // Base has no parent, hence the null. The flag is set only after the static members are
        // stored, and later constructions skip the whole block.
        Statics_Inherit(self, statics, nullptr);
        RValue kind = RValue_MakeUndefined();
        RValue_InitString(&kind, "base");
        StoreMember(statics, "kind", kind);
        RValue_Free(&kind);
        g_baseStaticsDone = true;
    }
    StoreMember(self, "first", Argument(argc, args, 0));
    // A saved prototype belongs to the derived constructor and must win. Without this restore a
    // Vec would leave here with Base's statics as its prototype.
    ZKObjectBase::SetPrototype(self, saved != nullptr ? saved : statics);
    return result;
}

// The order matters throughout: the class name is set before the parent runs so that
// "qnl_Script_Vec" is the first name given, and the parent runs before the static block so that
// Base's statics are filled by the time they are copied.
RValue* qnl_Script_Vec(ZKObjectBase* self, ZKObjectBase* other, RValue* result, int32_t argc, RValue** args) {
    StackTraceScope frame("qnl_Script_Vec");
    ZKObjectBase::SetClassName(self, "qnl_Script_Vec");
    ZKObjectBase* statics = Code_GetFunctionStatics(g_vecId);
    ZKObjectBase* saved = ZKObjectBase::GetPrototype(self);
    ZKObjectBase::SetPrototype(self, statics);
    // The parent is handed exactly one argument, x. When Vec is called without arguments the slot
    // is null, which Argument() turns into undefined, so Base never reads past the caller's list.
    RValue* parentArgs[] = {args != nullptr && argc > 0 ? args[0] : nullptr};
    qnl_Script_Base(self, other, result, 1, parentArgs);
    if (!g_vecStaticsDone) {
        // Copies what Base's statics hold at this moment, here "kind". The flag keeps this from
        // happening again, so members added to Base's statics afterwards do not reach Vec's.
        Statics_Inherit(self, statics, Code_GetFunctionStatics(g_baseId));
        StoreMember(statics, "made", RValue_MakeReal(0));
        ++g_vecStaticRuns;
        g_vecStaticsDone = true;
    }
    StoreMember(self, "xx", Argument(argc, args, 0));
    StoreMember(self, "yy", Argument(argc, args, 1));
    ZKObjectBase::SetPrototype(self, saved != nullptr ? saved : statics);
    // What a constructor returns never replaces the struct.
    *result = RValue_MakeReal(99);
    return result;
}

// A plain function, not a constructor.
int32_t g_plainRuns = 0;
// Leaves the class name and the prototype alone, unlike the constructors above. The counter and
// the "touched" member let a test see that the body ran, and on which struct.
RValue* qnl_Script_plain(ZKObjectBase* self, ZKObjectBase*, RValue* result, int32_t, RValue**) {
    ++g_plainRuns;
    StoreMember(self, "touched", RValue_MakeReal(1));
    return result;
}

class Structs : public ScriptObjectTest {
protected:
    // The parent SetUp comes first because it empties the script tables, which would drop anything
    // registered before it. The flags and counters are then cleared and both scripts are added as
    // constructors, which is what the final true stands for.
    void SetUp() override {
        ScriptObjectTest::SetUp();
        g_baseStaticsDone = g_vecStaticsDone = false;
        g_vecStaticRuns = 0;
        g_plainRuns = 0;
        g_baseId = AddScript("qnl_Script_Base", qnl_Script_Base, true);
        g_vecId = AddScript("qnl_Script_Vec", qnl_Script_Vec, true);
    }

    // new Vec(x, y) through a method value, as compiled code does it.
    static ZKObjectBase* NewVec(RValue* result, double x, double y) {
        // The method value goes first in the argument list and the constructor's own arguments
        // follow it, so x and y arrive in qnl_Script_Vec as args[0] and args[1].
        RValue vec = MethodOf(qnl_Script_Vec);
        Call("@@NewQNLObject@@", result, {vec, RValue_MakeReal(x), RValue_MakeReal(y)});
        // The pointer is the one inside result, so the caller keeps result alive for as long as it
        // uses the struct. Null means no struct was made, which the caller can assert on.
        return RValue_Kind(result) == VALUE_OBJECT ? result->pObj : nullptr;
    }

    // Asks the built-in rather than reading m_className, because the two differ: the class name
    // keeps the "qnl_Script_" prefix and the built-in's answer drops it.
    static std::string InstanceOf(ZKObjectBase* object) {
        HeldValue result;
        RValue value = ObjectValue(object);
        F_InstanceOf(&result.value, nullptr, nullptr, 1, &value);
        return TextOf(result.value);
    }
};

TEST_F(Structs, NewVecBuildsAStructOfClassVec) {
    HeldValue result;
    ZKObjectBase* vec = NewVec(&result.value, 3, 4);
    ASSERT_NE(vec, nullptr);
    EXPECT_EQ(RealMember(vec, "xx"), 3);
    EXPECT_EQ(RealMember(vec, "yy"), 4);
    // Base stores its only argument in "first", and Vec passes x along, so the value is 3 and not
    // 4.
    EXPECT_EQ(RealMember(vec, "first"), 3) << "the parent constructor ran on the same struct";
    EXPECT_STREQ(vec->m_className, "qnl_Script_Vec") << "the derived name wins over the parent's";
    EXPECT_EQ(InstanceOf(vec), "Vec");
    EXPECT_EQ(vec->m_prototype, Code_GetFunctionStatics(g_vecId));
    EXPECT_TRUE(CollectedReports().empty());
}

TEST_F(Structs, NewThroughTheScriptIdMakesTheGlobalConstructorOnce) {
    HeldValue first;
    // The constructor is named by its function id, as a real here and as an int32 in the second
    // call below; both forms must lead to the same global method.
    Call("@@NewQNLObject@@", &first.value, {RValue_MakeReal(g_vecId), RValue_MakeReal(1), RValue_MakeReal(2)});
    ASSERT_EQ(RValue_Kind(&first.value), VALUE_OBJECT);
    EXPECT_EQ(RealMember(first.value.pObj, "yy"), 2);
    const RValue* constructor = Member(Variable_GlobalObject(), "Vec");
    ASSERT_NE(constructor, nullptr);
    // The pointer is kept for an identity check: the second construction must find this very
    // method object under "Vec" and not replace it with an equal one.
    CScriptRef* function = Method_FromValue(constructor);
    ASSERT_NE(function, nullptr);
    EXPECT_NE(function->m_flags & OBJECT_FLAG_CONSTRUCTOR, 0);

    HeldValue second;
    Call("@@NewQNLObject@@", &second.value, {RValue_MakeInt32(g_vecId)});
    EXPECT_EQ(Method_FromValue(Member(Variable_GlobalObject(), "Vec")), function) << "the global is made once";
    EXPECT_NE(second.value.pObj, first.value.pObj);
}

TEST_F(Structs, StaticsAreMadeOnTheFirstConstructionOnly) {
    HeldValue a, b;
    ZKObjectBase* first = NewVec(&a.value, 1, 1);
    ZKObjectBase* statics = Code_GetFunctionStatics(g_vecId);
    // The static block sets "made" to 0, so putting 5 there makes a second run visible: the value
    // would fall back to 0 and the run counter would reach 2.
    StoreMember(statics, "made", RValue_MakeReal(5));
    ZKObjectBase* second = NewVec(&b.value, 2, 2);
    EXPECT_EQ(g_vecStaticRuns, 1);
    EXPECT_EQ(RealMember(statics, "made"), 5) << "a second construction must not reset the statics";
    EXPECT_EQ(first->m_prototype, second->m_prototype);
}

TEST_F(Structs, DerivedStaticsCopyTheParentsOnceAndKeepTheirOwnPrototype) {
    HeldValue a, b;
    NewVec(&a.value, 1, 1);
    ZKObjectBase* vecStatics = Code_GetFunctionStatics(g_vecId);
    ZKObjectBase* baseStatics = Code_GetFunctionStatics(g_baseId);
    ASSERT_NE(Member(vecStatics, "kind"), nullptr) << "the parent's static was copied";
    EXPECT_EQ(TextOf(*Member(vecStatics, "kind")), "base");

    // Stored on the parent after Vec's static block has run. The second construction skips that
    // block, so the new member stays with Base alone.
    StoreMember(baseStatics, "later", RValue_MakeReal(1));
    ZKObjectBase* second = NewVec(&b.value, 2, 2);
    EXPECT_EQ(Member(vecStatics, "later"), nullptr) << "a parent static added later is not copied";
    // Base swaps in its own statics during this construction too, so this also checks that the
    // prototype was put back.
    EXPECT_EQ(second->m_prototype, vecStatics);
    EXPECT_STREQ(second->m_className, "qnl_Script_Vec");
}

TEST_F(Structs, NewOnAPlainFunctionReportsAndStillBuildsTheStruct) {
    // Registered without the constructor flag, which is the only thing that makes it unfit for
    // new.
    AddScript("qnl_Script_plain", qnl_Script_plain);
    HeldValue result;
    Call("@@NewQNLObject@@", &result.value, {MethodOf(qnl_Script_plain)});
    EXPECT_TRUE(Reported("target function for 'new' must be a constructor"));
    // The fixture's handler answers every report with "ignore", so execution goes on after the
    // error and the function body still runs once on the new struct.
    EXPECT_EQ(g_plainRuns, 1);
    ASSERT_EQ(RValue_Kind(&result.value), VALUE_OBJECT);
    EXPECT_EQ(RealMember(result.value.pObj, "touched"), 1);

    // Reported() above only searches for the text within a report. Here the whole report must
    // equal the message, with nothing put before or after it.
    EXPECT_EQ(ReportedBy([] {
                  HeldValue inTry;
                  Call("@@NewQNLObject@@", &inTry.value, {MethodOf(qnl_Script_plain)});
              }),
              "target function for 'new' must be a constructor");
}

TEST_F(Structs, NewRefusesWhatIsNoFunction) {
    struct Case {
        const char* label;
        RValue constructor;
    };
    // Supplies the value of the first row, so it has to outlive the loop. The second row's id is
    // 100050, in the script range but far past the two scripts that SetUp adds.
    HeldValue plain;
    RValue_CreateStruct(&plain.value);
    const Case cases[] = {
        {"a struct", plain.value},
        {"an id past the scripts", RValue_MakeReal(FUNCTION_ID_SCRIPT_BASE + 50)},
        {"a negative id", RValue_MakeReal(-3)},
    };
    for (const Case& c : cases) {
        HeldValue result;
        EXPECT_EQ(ReportedBy([&] { Call("@@NewQNLObject@@", &result.value, {c.constructor}); }),
                  "Trying to construct something that isn't a function")
            << c.label;
    }
}

TEST_F(Structs, NewWithAMissingConstructorRaisesAReferenceError) {
    // With no interpreter frame to catch it, the ReferenceError ends up reported.
    for (const bool given : {true, false}) {
        HeldValue result;
        // The constructor can be missing in two ways, passed as an unset value or left out of the
        // argument list altogether, and both must end in the same error rather than in a read of
        // an absent argument.
        const std::string report = ReportedBy([&] {
            if (given)
                Call("@@NewQNLObject@@", &result.value, {RValue_MakeUnset()});
            else
                Call("@@NewQNLObject@@", &result.value, {});
        });
        EXPECT_NE(report.find("ReferenceError: Trying to find a constructor which does not exist"), std::string::npos)
            << report;
    }
    // The other built-in for new gives the same message. The search leaves out the
    // "ReferenceError:" prefix, so this check does not depend on it.
    HeldValue ignored;
    EXPECT_NE(ReportedBy([&] { Call("@@new@@", &ignored.value, {RValue_MakeUnset()}); })
                  .find("Trying to find a constructor which does not exist"),
              std::string::npos);
}

TEST_F(Structs, NewOnABoundConstructorBuildsTheNewStructAndLeavesTheBindingAlone) {
    // The owner is bound as the method's self, so it is the struct that would wrongly receive xx
    // and yy if new called the method the ordinary way.
    ZKObjectBase* owner = NewStruct();
    HeldValue vec(MethodOf(qnl_Script_Vec, owner));
    HeldValue result;
    Call("@@NewQNLObject@@", &result.value, {vec.value, RValue_MakeReal(7), RValue_MakeReal(8)});
    ASSERT_EQ(RValue_Kind(&result.value), VALUE_OBJECT);
    EXPECT_EQ(RealMember(result.value.pObj, "xx"), 7);
    EXPECT_EQ(Member(owner, "xx"), nullptr) << "the bound self is not the struct being built";
    EXPECT_EQ(Method_FromValue(&vec.value)->m_boundSelf.pObj, owner) << "new does not rebind the method";
}

TEST_F(Structs, FunctionStaticsByIdAreMadeOnceAndOnlyForScripts) {
    // One below the first script id, then a small id, then 100077, which is in the script range
    // but has neither a script nor a code entry behind it. None of them may create statics.
    EXPECT_EQ(Code_GetFunctionStatics(99999), nullptr);
    EXPECT_EQ(Code_GetFunctionStatics(5), nullptr);
    EXPECT_EQ(Code_GetFunctionStatics(FUNCTION_ID_SCRIPT_BASE + 77), nullptr);
    ZKObjectBase* statics = Code_GetFunctionStatics(g_vecId);
    ASSERT_NE(statics, nullptr);
    EXPECT_EQ(Code_GetFunctionStatics(g_vecId), statics);
    EXPECT_STREQ(statics->m_className, "[[Method]]");
    // No constructor has run in this test, so nothing has linked these statics to anything. They
    // start without a prototype but accept new members, which the constructors' static blocks rely
    // on.
    EXPECT_EQ(statics->m_prototype, nullptr);
    EXPECT_TRUE(statics->CanAddMembers());
    EXPECT_TRUE(ObjectContainer_Get()->m_objects.Contains(statics)) << "statics live for the whole run";
    HeldValue text;
    EXPECT_TRUE(Object_CallToString(statics, &text.value));
    // Only toString is listed, because "made" and "kind" are stored by the first construction and
    // none has happened here.
    EXPECT_EQ(TextOf(text.value), "{ toString : function }") << "statics carry their own toString";
}

TEST_F(Structs, StaticsOfCodeThatIsNoScriptLiveOnItsEntry) {
    // The value returned is the entry's position in the table, while 40 is the code index it
    // stands for. Statics are looked up by the index, as id 100040, and the entry itself by the
    // position.
    const int32_t position = Code_AddEntry(40, false);
    ASSERT_GE(position, 0);
    ZKObjectBase* statics = Code_GetFunctionStatics(FUNCTION_ID_SCRIPT_BASE + 40);
    ASSERT_NE(statics, nullptr);
    EXPECT_EQ(Code_GetEntry(position)->m_staticStruct, statics);
    EXPECT_EQ(Code_GetFunctionStatics(FUNCTION_ID_SCRIPT_BASE + 40), statics);
    // Neither a script nor an entry has index 41, so an entry for 40 must not answer for its
    // neighbour.
    EXPECT_EQ(Code_GetFunctionStatics(FUNCTION_ID_SCRIPT_BASE + 41), nullptr);

    // A script whose entry made its statics first shares them.
    Script_GetData(g_vecId - FUNCTION_ID_SCRIPT_BASE)->code = Code_GetEntry(position);
    // Nothing in this test has asked for Vec's statics before, so the script has none of its own
    // yet and takes over those already made on the entry.
    EXPECT_EQ(Code_GetFunctionStatics(g_vecId), statics);
}

TEST_F(Structs, StaticsInheritSkipsTheInterpretersMarker) {
    ZKObjectBase* parent = NewStruct();
    ZKObjectBase* own = NewStruct();
    ZKObjectBase* self = NewStruct();
    *parent->GetMapVarSlot(STATICS_MARKER_ID) = RValue_MakeReal(1);
    *parent->GetMapVarSlot(Id("shared")) = RValue_MakeReal(2);
    *own->GetMapVarSlot(Id("shared")) = RValue_MakeReal(9);
    // Both structs hold "shared", 9 in own and 2 in parent, so the result tells which side wins.
    // The parent also carries the marker, which must stay behind.
    Statics_Inherit(self, own, parent);
    // A copied marker would make own look initialised, and @@CopyStatic@@ would then leave it
    // alone, as the next test shows.
    EXPECT_EQ(own->FindOwnSlot(STATICS_MARKER_ID), nullptr);
    EXPECT_EQ(own->FindOwnSlot(Id("shared"))->val, 2) << "the parent's member overwrites";
    // Besides copying, the call makes own the prototype of self.
    EXPECT_EQ(self->m_prototype, own);
}

TEST_F(Structs, CopyStaticCopiesOnceUntilTheMarkerIsSet) {
    ZKObjectBase* statics = Code_GetFunctionStatics(g_vecId);
    *statics->GetMapVarSlot(Id("count")) = RValue_MakeReal(3);
    ZKObjectBase* target = NewStruct();
    ZKObjectBase* self = NewStruct();
    // The built-in copies into the prototype of the calling self, not into self. The target is
    // therefore hung there, and self is passed along in the calls below.
    self->m_prototype = target;
    HeldValue result;
    // The argument is the full function id here and the bare script index in the second call.
    Call("@@CopyStatic@@", &result.value, {RValue_MakeReal(g_vecId)}, self);
    ASSERT_NE(target->FindOwnSlot(Id("count")), nullptr);
    EXPECT_EQ(target->FindOwnSlot(Id("count"))->val, 3);

    *target->GetMapVarSlot(STATICS_MARKER_ID) = RValue_MakeReal(1);
    *statics->GetMapVarSlot(Id("count")) = RValue_MakeReal(4);
    Call("@@CopyStatic@@", &result.value, {RValue_MakeReal(g_vecId - FUNCTION_ID_SCRIPT_BASE)}, self);
    // The source has moved on to 4, so a 3 here shows that the marker stopped the second copy
    // before it touched any member.
    EXPECT_EQ(target->FindOwnSlot(Id("count"))->val, 3) << "an initialised target is left alone";
}

TEST_F(Structs, SetClassNameKeepsTheFirstName) {
    ZKObjectBase* object = NewStruct();
    ZKObjectBase::SetClassName(object, "qnl_Script_Child");
    // Same order as in a derived construction, where the child names the struct before its parent
    // constructor tries to.
    ZKObjectBase::SetClassName(object, "qnl_Script_Parent");
    EXPECT_STREQ(object->m_className, "qnl_Script_Child");
    ZKObjectBase::SetClassName(nullptr, "ignored");
    EXPECT_EQ(ZKObjectBase::GetPrototype(nullptr), nullptr);
    // There is nothing to compare after this call; like the two before it, it only has to accept a
    // null object.
    ZKObjectBase::SetPrototype(nullptr, object);
}

TEST_F(Structs, PlainObjectsShareOnePrototypeWithToString) {
    HeldValue a, b;
    RValue_CreateStruct(&a.value);
    RValue_CreateStruct(&b.value);
    // Creating a struct and making it a plain object are separate steps. The class name, the
    // shared prototype and the property hooks are checked after the second step.
    EXPECT_EQ(a.value.pObj->m_prototype, nullptr) << "a new struct has nothing set";
    Struct_InitPlainObject(&a.value);
    Struct_InitPlainObject(&b.value);
    ZKObjectBase* prototype = a.value.pObj->m_prototype;
    ASSERT_NE(prototype, nullptr);
    EXPECT_EQ(b.value.pObj->m_prototype, prototype);
    EXPECT_STREQ(prototype->m_className, "[[Object]]");
    EXPECT_STREQ(a.value.pObj->m_className, "Object");
    EXPECT_EQ(a.value.pObj->m_getOwnProperty, ObjectHooks_Plain().getOwnProperty);
    const RValue* toString = Member(prototype, "toString");
    ASSERT_NE(toString, nullptr);
    // The enumerable flag is absent, unlike on the members of an object literal, which carry all
    // three.
    EXPECT_EQ(toString->flags, uint32_t(FLAG_CONFIGURABLE | FLAG_WRITABLE));
    ASSERT_NE(Method_FromValue(toString), nullptr);
    // This is the same routine that the text form test below also calls directly.
    EXPECT_EQ(Method_FromValue(toString)->m_nativeRoutine, Struct_ToText);
    EXPECT_TRUE(ObjectContainer_Get()->m_objects.Contains(prototype));
}

TEST_F(Structs, TextFormOfStructs) {
    HeldValue empty, one, text, self, undefinedMember;
    RValue_CreateStruct(&empty.value);
    Struct_InitPlainObject(&empty.value);
    // With no members, the space after the opening brace and the one before the closing brace are
    // both still written, hence two in a row.
    EXPECT_EQ(TextForm(empty.value), "{  }");

    RValue_CreateStruct(&one.value);
    Struct_InitPlainObject(&one.value);
    *one.value.pObj->GetOrAddVarByName("a") = RValue_MakeReal(1);
    *one.value.pObj->GetOrAddVarByName("hidden") = RValue_MakeUnset();
    EXPECT_EQ(TextForm(one.value), "{ a : 1 }") << "unset members are left out";

    RValue_CreateStruct(&text.value);
    Struct_InitPlainObject(&text.value);
    RValue_InitString(text.value.pObj->GetOrAddVarByName("name"), "car");
    // A text member is put in quotes. Text that comes from a member's own toString is not, as the
    // growing struct test shows with its bare child.
    EXPECT_EQ(TextForm(text.value), "{ name : \"car\" }");

    RValue_CreateStruct(&undefinedMember.value);
    Struct_InitPlainObject(&undefinedMember.value);
    *undefinedMember.value.pObj->GetOrAddVarByName("u") = RValue_MakeUndefined();
    // Undefined is a value and is written out, while an unset member, as in the struct before, is
    // skipped.
    EXPECT_EQ(TextForm(undefinedMember.value), "{ u : undefined }");

    RValue_CreateStruct(&self.value);
    Struct_InitPlainObject(&self.value);
    *self.value.pObj->GetOrAddVarByName("me") = self.value;
    // The struct is its own member. The walk prints the outer level as usual and writes the
    // warning in place of the inner one instead of descending without end.
    EXPECT_EQ(TextForm(self.value), "{ me : \"Warning: recursive struct found\" }");
    HeldValue direct;
    Struct_ToText(&direct.value, self.value.pObj, nullptr, 0, nullptr);
    EXPECT_EQ(TextOf(direct.value), "{ me : \"Warning: recursive struct found\" }") << "called directly as well";
    // Whatever the walks noted as visited must be gone once they finish, also when they ran into a
    // recursion.
    EXPECT_EQ(VisitedSet_Count(), 0);
}

// A member's toString that adds members to the struct being printed must not upset the walk.
void GrowingToString(RValue* result, ZKObjectBase* self, ZKObjectBase*, int32_t, RValue*) {
    ZKObjectBase* owner = self->m_prototype;  // the test hangs the printed struct there
    // Adds grown0 to grown63 to the very struct whose members are being walked, in the middle of
    // that walk.
    for (int i = 0; i < 64; ++i)
        *owner->GetOrAddVarByName(("grown" + std::to_string(i)).c_str()) = RValue_MakeReal(i);
    RValue_SetString(result, "child");
}

TEST_F(Structs, TextFormSurvivesAMemberThatGrowsTheStruct) {
    HeldValue outer;
    RValue_CreateStruct(&outer.value);
    Struct_InitPlainObject(&outer.value);
    // The child is linked to the outer struct through its prototype, which is how GrowingToString
    // finds the struct to enlarge. The toString sits on the child itself, ahead of anything the
    // prototype offers.
    ZKObjectBase* child = NewStruct();
    child->m_prototype = outer.value.pObj;
    child->AddObject("toString", Function_CreateNative(GrowingToString, 0, false), 6);
    outer.value.pObj->AddObject("child", child, 7);
    // The first "child" is the member's name and the second the text its toString returned. None
    // of the 64 members added on the way may show up in this print.
    EXPECT_EQ(TextForm(outer.value), "{ child : child }");
}

TEST_F(Structs, ArrayLiteralKeepsItsElementsInOrder) {
    HeldValue text;
    RValue_InitString(&text.value, "x");
    HeldValue result;
    Call("@@NewQNLArray@@", &result.value, {RValue_MakeReal(1), text.value, RValue_MakeReal(3)});
    ASSERT_EQ(RValue_Kind(&result.value), VALUE_ARRAY);
    RefDynamicArrayOfRValue* array = result.value.pArray;
    ASSERT_EQ(array->length, 3);
    EXPECT_EQ(array->refCount, 1);
    EXPECT_EQ(array->ElementAt(0)->val, 1);
    EXPECT_EQ(TextOf(*array->ElementAt(1)), "x");
    EXPECT_EQ(array->ElementAt(2)->val, 3);
    // One count belongs to the local value and one to the array element, so releasing either
    // leaves the other's text intact.
    EXPECT_EQ(text.value.pRefString->count, 2) << "the element took its own count";

    HeldValue empty;
    // No arguments still make a real array, of length 0, rather than leaving the result undefined.
    Call("@@NewQNLArray@@", &empty.value, {});
    ASSERT_EQ(RValue_Kind(&empty.value), VALUE_ARRAY);
    EXPECT_EQ(empty.value.pArray->length, 0);
}

TEST_F(Structs, ObjectLiteralStoresPairsWithAllAttributes) {
    HeldValue name, other, result;
    RValue_InitString(&name.value, "speed");
    RValue_InitString(&other.value, "lane");
    // Five values make two pairs, speed with 12 and lane with 2, and leave a lone "speed" at the
    // end. It repeats an earlier name on purpose: if it were stored after all, it would overwrite
    // the 12 checked below.
    Call("@@NewObject@@", &result.value, {name.value, RValue_MakeReal(12), other.value, RValue_MakeReal(2), name.value});
    ASSERT_EQ(RValue_Kind(&result.value), VALUE_OBJECT);
    ZKObjectBase* object = result.value.pObj;
    EXPECT_STREQ(object->m_className, "Object");
    EXPECT_EQ(object->m_prototype, nullptr) << "the script-object prototype is never filled";
    EXPECT_EQ(RealMember(object, "speed"), 12);
    EXPECT_EQ(RealMember(object, "lane"), 2);
    EXPECT_EQ(Member(object, "speed")->flags, uint32_t(FLAG_ENUMERABLE | FLAG_CONFIGURABLE | FLAG_WRITABLE));
    EXPECT_EQ(object->m_members->Count(), 2) << "a trailing name without a value is left out";
}

// Getter and setter routines of an accessor pair, as native function objects.
void GetterRoutine(RValue* result, ZKObjectBase*, ZKObjectBase*, int32_t, RValue*) { *result = RValue_MakeReal(42); }
// Holds what the setter last received, or -1 when it was called with any other number of arguments
// than one.
double g_setterGot = 0;
void SetterRoutine(RValue*, ZKObjectBase*, ZKObjectBase*, int32_t argc, RValue* args) {
    g_setterGot = argc == 1 ? args[0].val : -1;
}

TEST_F(Structs, PropertyPairsPutTheGetterFirstAndAreCalledThroughTheAccessors) {
    RValue getter = ObjectValue(Function_CreateNative(GetterRoutine, 0, false));
    RValue setter = ObjectValue(Function_CreateNative(SetterRoutine, 1, false));
    HeldValue pair;
    // The setter is passed first and the getter second, but the pair stores them the other way
    // round: slot 0 holds the getter and slot 1 the setter.
    Call("@@NewProperty@@", &pair.value, {setter, getter});
    ASSERT_EQ(RValue_Kind(&pair.value), VALUE_OBJECT);
    ZKObjectBase* object = pair.value.pObj;
    EXPECT_EQ(object->ObjectKind(), OBJECT_KIND_ACCESSOR);
    EXPECT_EQ(object->m_denseMembers[0].pObj, getter.pObj);
    EXPECT_EQ(object->m_denseMembers[0].kind, uint32_t(VALUE_ACCESSOR));
    EXPECT_EQ(object->m_denseMembers[1].pObj, setter.pObj);

    ZKObjectBase* self = NewStruct();
    HeldValue read;
    Accessor_CallGetter(self, &read.value, &pair.value);
    EXPECT_EQ(read.value.val, 42);
    const RValue written = RValue_MakeReal(5);
    Accessor_CallSetter(self, &written, &pair.value);
    EXPECT_EQ(g_setterGot, 5);

    HeldValue getterOnly;
    Call("@@NewProperty@@", &getterOnly.value, {RValue_MakeUndefined(), getter});
    // Cleared because the 5 from the earlier call is still there; otherwise the check could not
    // tell a call that did nothing.
    g_setterGot = 0;
    Accessor_CallSetter(self, &written, &getterOnly.value);
    EXPECT_EQ(g_setterGot, 0) << "no setter: nothing happens";
    HeldValue setterOnly;
    Call("@@NewProperty@@", &setterOnly.value, {setter, RValue_MakeUndefined()});
    HeldValue none;
    // Seeded with a number so that the test can tell an undefined that was written from a result
    // that was left untouched.
    none.value = RValue_MakeReal(7);
    Accessor_CallGetter(self, &none.value, &setterOnly.value);
    EXPECT_EQ(RValue_Kind(&none.value), VALUE_UNDEFINED) << "no getter: undefined";
}

TEST_F(Structs, NewThroughAConstructHook) {
    HeldValue result;
    // The final true gives the native function its construct hook. GetterRoutine itself would
    // write 42, so an object as the result shows that new answers with the struct and not with the
    // routine's value.
    RValue constructible = ObjectValue(Function_CreateNative(GetterRoutine, 0, true));
    Call("@@new@@", &result.value, {constructible, RValue_MakeReal(1)});
    ASSERT_EQ(RValue_Kind(&result.value), VALUE_OBJECT);
    EXPECT_STREQ(result.value.pObj->m_className, "Object");

    // The refusals go from nearly right to plainly wrong, each with its own message: a function
    // without the hook, an object that is no function, and a number that is no object.
    RValue plain = ObjectValue(Function_CreateNative(GetterRoutine, 0, false));
    HeldValue ignored;
    ignored.value = RValue_MakeUndefined();
    EXPECT_EQ(ReportedBy([&] { Call("@@new@@", &ignored.value, {plain}); }),
              "Trying to construct something that does not have a constructor");
    EXPECT_EQ(ReportedBy([&] { Call("@@new@@", &ignored.value, {ObjectValue(NewStruct())}); }),
              "Trying to construct something that isn't a function");
    EXPECT_EQ(ReportedBy([&] { Call("@@new@@", &ignored.value, {RValue_MakeReal(3)}); }),
              "Trying to construct something which isn't an object");
}

TEST_F(Structs, SelfOtherGlobalAndNullBuiltins) {
    // Two different structs are passed as self and other, so a built-in that mixed them up would
    // be caught.
    ZKObjectBase* self = NewStruct();
    ZKObjectBase* other = NewStruct();
    HeldValue result;
    Call("@@This@@", &result.value, {}, self, other);
    EXPECT_EQ(result.value.pObj, self);
    Call("@@Other@@", &result.value, {}, self, other);
    EXPECT_EQ(result.value.pObj, other);
    Call("@@Global@@", &result.value, {}, self, other);
    EXPECT_EQ(result.value.pObj, Variable_GlobalObject());
    Call("@@GlobalScope@@", &result.value, {}, self, other);
    EXPECT_EQ(result.value.pObj, Variable_GlobalObject());
    // Null exists in two forms: this call gives a value of the null kind, the next one a value of
    // the object kind whose pointer is null.
    Call("@@Null@@", &result.value, {});
    EXPECT_EQ(RValue_Kind(&result.value), VALUE_NULL);
    Call("@@NullObject@@", &result.value, {});
    EXPECT_EQ(RValue_Kind(&result.value), VALUE_OBJECT);
    EXPECT_EQ(result.value.pObj, nullptr);
    // The number picks the target: -1 answers self, -5 the global object and -4 an object value
    // with a null pointer.
    Call("@@GetInstance@@", &result.value, {RValue_MakeReal(-1)}, self, other);
    EXPECT_EQ(result.value.pObj, self);
    Call("@@GetInstance@@", &result.value, {RValue_MakeReal(-5)}, self, other);
    EXPECT_EQ(result.value.pObj, Variable_GlobalObject());
    Call("@@GetInstance@@", &result.value, {RValue_MakeReal(-4)}, self, other);
    EXPECT_EQ(result.value.pObj, nullptr);
}

TEST_F(Structs, InternalBuiltinsAreRegisteredInOrder) {
    const char* const names[] = {
        "@@NewQNLObject@@", "@@NewQNLArray@@", "@@This@@",        "@@Global@@",   "@@try_hook@@",
        "@@try_unhook@@",   "@@throw@@",       "@@finish_catch@@", "@@finish_finally@@", "$PRINT",
        "$FAIL",            "$ERROR",          "ERROR",           "testFailed",   "@@typeof@@",
        "@@new@@",          "@@delete@@",      "exception_unhandled_handler",     "@@instanceof@@",
        "@@Null@@",         "@@NullObject@@",  "@@Other@@",       "@@GetInstance@@", "@@GlobalScope@@",
        "@@NewObject@@",    "@@NewProperty@@", "@@CopyStatic@@",
    };
    // Positions are counted from wherever the first built-in landed, so rows registered ahead of
    // the group do no harm, but the group itself must be unbroken and in this order.
    const int32_t first = Row(names[0]);
    for (int32_t i = 0; i < int32_t(std::size(names)); ++i) {
        const char* name = nullptr;
        BuiltinHandler handler = nullptr;
        Function_GetRow(first + i, &name, &handler, nullptr);
        // Stops the test at once when a row is missing, since the comparison after it needs a
        // name.
        ASSERT_NE(name, nullptr);
        EXPECT_STREQ(name, names[i]);
        EXPECT_NE(handler, nullptr) << names[i];
    }
}

TEST_F(Structs, TestHelpersReportTheirTextVerbatim) {
    HeldValue text, result;
    // The percent signs are the point: if the text were used as a format string, the "%s" would
    // ask for an argument that nobody passed. It has to come out exactly as it went in.
    RValue_InitString(&text.value, "100% wrong %s");
    EXPECT_EQ(ReportedBy([&] { Call("$FAIL", &result.value, {text.value}); }), "100% wrong %s");
    EXPECT_EQ(ReportedBy([&] { Call("testFailed", &result.value, {text.value}); }), "100% wrong %s");
}

}  // namespace
