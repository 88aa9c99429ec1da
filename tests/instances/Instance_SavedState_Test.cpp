// An instance's saved built-in state: the table against the instance record's declaration, and the
// game save's record of an instance, byte for byte.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "runner/instances/Instance_Class.h"
#include "runner/instances/Instance_SavedState.h"
#include "runner/instances/objects/Object_Class.h"
#include "runner/runtime/objects/Object_Container.h"
#include "runner/runtime/values/Save_Writer.h"
#include "runner/runtime/variables/Variable_Names.h"
#include "tests/instances/Instance_TestSupport.h"
#include "tests/instances/Instance_SavedFields_TestSupport.h"

namespace instance_saved_state_test {

namespace {

constexpr int32_t CAR_OBJECT = 2;

class InstanceSavedState : public InstanceObjectFixture {
protected:
    void TearDown() override {
        InstanceObjectFixture::TearDown();
        Object_FreeAll();
    }
};

std::string ReadSource(const char* path) {
    std::ifstream in(std::string(QN_SOURCE_DIR) + "/" + path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The names of the non-static data members the class or struct opened by `opening` declares, in
// order: every statement of its body that declares no function (a pointer to a function and an
// alignas member are members), read past comments, access labels, inline function bodies and brace
// initialisers. The compiler holds the rest: Instance_SavedState.cpp asserts the record's size.
std::vector<std::string> DeclaredMembers(const std::string& header, const std::string& opening) {
    std::vector<std::string> names;
    const size_t start = header.find(opening);
    if (start == std::string::npos) return names;
    const std::regex accessLabel("\\b(public|private|protected)\\s*:");
    const std::regex notAMember("^\\s*(static|using|friend|enum|struct|class)\\b");
    const std::regex initialiserOrBound("=[^,]*|\\[[^\\]]*\\]");
    const std::regex declaratorName("(\\w+)\\s*(,|$)");
    const std::regex alignment("\\balignas\\s*\\([^)]*\\)");
    const std::regex functionPointer("\\(\\s*(?:\\w+\\s*::\\s*)?\\*\\s*(\\w+)\\s*\\)\\s*\\(");
    int depth = 0;
    std::string statement;
    for (size_t at = start + opening.size() - 1; at < header.size(); ++at) {
        const char c = header[at];
        if (c == '/' && at + 1 < header.size() && header[at + 1] == '/') {
            at = header.find('\n', at);
            if (at == std::string::npos) break;
            continue;
        }
        if (c == '{') {
            ++depth;
            continue;
        }
        if (c == '}') {
            if (--depth == 0) break;
            // The end of an inline function's body ends its statement.
            if (depth == 1 && statement.find('(') != std::string::npos) statement.clear();
            continue;
        }
        if (depth != 1) continue;
        if (c != ';') {
            statement += c;
            continue;
        }
        statement = std::regex_replace(std::regex_replace(statement, accessLabel, " "), alignment, " ");
        const bool isStatic = std::regex_search(statement, notAMember);
        std::smatch pointer;
        if (!isStatic && std::regex_search(statement, pointer, functionPointer)) {
            names.push_back(pointer[1]);  // a pointer to a function is a member, not a declared function
            statement.clear();
            continue;
        }
        const bool declaresFunction = statement.find('(') != std::string::npos;
        if (!declaresFunction && !isStatic) {
            const std::string declarators = std::regex_replace(statement, initialiserOrBound, "");
            std::smatch name;
            std::string rest = declarators;
            // Each declarator's name is the last word before its comma (or the end).
            while (std::regex_search(rest, name, declaratorName)) {
                names.push_back(name[1]);
                rest = name.suffix();
            }
        }
        statement.clear();
    }
    return names;
}

}  // namespace

// A member added to the instance record must say whether a save holds it: as a row of the table,
// or in the unsaved list with its reason and what a copy of an instance does with it (a copy reads
// the table too). A row or reason naming no member fails as well.
TEST_F(InstanceSavedState, EveryMemberOfTheInstanceRecordIsARowOrHasAReason) {
    const std::string header = ReadSource("runner/instances/Instance_Class.h");
    const std::vector<std::string> declared = DeclaredMembers(header, "class CInstance : public ZKObjectBase {");
    ASSERT_GT(declared.size(), 50u) << "the record's declaration was not found or not read";

    std::set<std::string> saved{INSTANCE_SAVED_ALARMS_MEMBER, INSTANCE_SAVED_PATH_MEMBER};
    for (const SavedFieldRow& row : INSTANCE_SAVED_FIELDS)
        if (row.member != nullptr) saved.insert(row.member);
    std::set<std::string> unsaved;
    for (const UnsavedMember& member : InstanceFields_Unsaved()) {
        EXPECT_TRUE(unsaved.insert(member.member).second) << member.member << " is listed twice";
        EXPECT_GT(std::string(member.reason).size(), 10u) << member.member << " needs its reason";
        EXPECT_NE(member.copy, UnsavedInCopy::Unstated) << member.member << " needs what a copy does with it";
        EXPECT_EQ(saved.count(member.member), 0u) << member.member << " is both saved and unsaved";
    }
    const std::set<std::string> declaredSet(declared.begin(), declared.end());
    for (const std::string& name : declared)
        EXPECT_TRUE(saved.count(name) + unsaved.count(name) == 1)
            << "CInstance::" << name << " is neither a row of INSTANCE_SAVED_FIELDS nor in the unsaved list "
            << "with its reason (runner/instances/Instance_SavedState)";
    for (const std::set<std::string>* listed : {&saved, &unsaved})
        for (const std::string& name : *listed)
            EXPECT_EQ(declaredSet.count(name), 1u) << name << " is listed but CInstance declares no such member";

    const std::vector<std::string> path = DeclaredMembers(header, "struct InstancePathTimeline {");
    std::vector<std::string> rows;
    for (const SavedPathRow& row : INSTANCE_SAVED_PATH) rows.push_back(row.member);
    EXPECT_EQ(rows, path) << "the path record's table is its members, in their order";
}

// The reader of the declaration sees the members that look like functions or carry their alignment.
TEST(InstanceSavedStateReader, ReadsFunctionPointersAndAlignedMembersAsMembers) {
    const std::string header =
        "class Car : public Base {\npublic:\n    void Drive(int speed);\n    // a comment; with a semicolon\n"
        "    void (*m_onCrash)(Car* car);\n    void (Car::*m_step)();\n    alignas(16) float m_wheels[4];\n"
        "    static int s_count;\n    int x = 1, y;\n    int Speed() const { return x; }\n};\n";
    EXPECT_EQ(DeclaredMembers(header, "class Car : public Base {"),
              (std::vector<std::string>{"m_onCrash", "m_step", "m_wheels", "x", "y"}));
}

// The table's rows stand in their fields' order, each at its own place in the record, and each
// layout of the two saves is a whole number of items.
TEST_F(InstanceSavedState, TheTableNamesEachFieldOnceAtItsOwnPlace) {
    std::set<size_t> offsets;
    for (size_t i = 0; i < std::size(INSTANCE_SAVED_FIELDS); ++i) {
        const SavedFieldRow& row = INSTANCE_SAVED_FIELDS[i];
        EXPECT_EQ(size_t(row.field), i) << (row.member != nullptr ? row.member : "(no member)");
        EXPECT_TRUE(offsets.insert(row.offset).second) << "two rows at offset " << row.offset;
        EXPECT_LE(row.offset + SavedItem_Bytes(row.item), sizeof(InstanceFields));
        EXPECT_EQ(row.apply == SavedApply::Nothing, row.member == nullptr) << i;
    }
}

// Every field of the record at its place, item by item: the bytes of a save file another build
// must still read.
TEST_F(InstanceSavedState, TheGameSaveRecordHoldsEveryFieldInItsOrderByteForByte) {
    Object_Add(CAR_OBJECT)->name = "objCar";
    auto* car = new CInstance(0, 0, 100009, CAR_OBJECT, false);
    ObjectContainer_Add(car);
    GiveSharedFieldsValues(car);
    car->sprite_index = 7;
    car->depth = 5;
    car->layer = 55;
    car->m_instanceFlags = INSTANCE_VISIBLE | INSTANCE_PERSISTENT | INSTANCE_ON_LAYER | INSTANCE_TIMELINE_LOOPS;
    car->AddReal("fuel", 2.5, 0);
    SaveWriter_Memory writer;
    car->Serialise(&writer);

    Bytes expected;
    expected.S32(100009).U32(INSTANCE_VISIBLE | INSTANCE_PERSISTENT | INSTANCE_ON_LAYER | INSTANCE_TIMELINE_LOOPS);
    ImageItems(expected.S32(CAR_OBJECT).S32(7)).F32(5);
    AlarmAndPathItems(MotionItems(expected).S32(1));
    expected.S32(55).S32(1).S32(Variable_FindId(nullptr, "fuel")).U32(VALUE_REAL).F64(2.5);
    EXPECT_EQ(Hex(std::vector<uint8_t>(writer.Data(), writer.Data() + writer.Size())), Hex(expected));
}

}  // namespace instance_saved_state_test
