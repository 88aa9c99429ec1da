// Set-up shared by the saved-state tests: a running version-2 room with a managed car object (whose
// Destroy and CleanUp events are noted), a managed crate object, an unmanaged scenery object, and
// helpers that save the room's state and restore it as the rollback session does.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "runner/instances/events/Event_Kinds.h"
#include "runner/instances/Instance_Ref.h"
#include "runner/instances/Instance_Create.h"
#include "runner/instances/objects/Object_Class.h"
#include "runner/rollback/state/Rollback_StateRestore.h"
#include "runner/rollback/state/Rollback_StateWriter.h"
#include "runner/rooms/Room_Class.h"
#include "runner/runtime/code/Function_Table.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/script_objects/Method.h"
#include "runner/rooms/Room_Table.h"
#include "runner/runtime/values/Array.h"
#include "runner/runtime/values/RefString.h"
#include "runner/runtime/values/Array_Access.h"
#include "runner/sequences/AnimCurve.h"
#include "tests/rollback/Rollback_Bytes_TestSupport.h"
#include "tests/rooms/Rooms_TestSupport.h"
#include "tests/runtime/ErrorCapture.h"

// Keeps what the rollback code writes to its console, one entry per line.
class LineConsole : public tagIConsole {
public:
    bool Output(const char* text) override {
        Take(text != nullptr ? text : "");
        return true;
    }
    void Printf(const char* format, ...) override __attribute__((format(printf, 2, 3))) {
        char text[4096];
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
        Take(text);
    }
    const std::vector<std::string>& Lines() const { return m_lines; }

private:
    void Take(const std::string& text) {
        size_t from = 0;
        for (size_t end; (end = text.find('\n', from)) != std::string::npos; from = end + 1)
            m_lines.push_back(text.substr(from, end - from));
        if (from < text.size()) m_lines.push_back(text.substr(from));
    }
    std::vector<std::string> m_lines;
};

// Where things stand in a block.
constexpr size_t FRAME = 8;                 // the frame number before the instance section
constexpr size_t FIRST_RECORD = FRAME + 4;  // after the instance count
constexpr size_t RECORD_FIXED = 198;        // a record up to the variable count

// A saved frame as the session keeps it: the block (frame number first) and the instance-id list.
struct SavedState {
    std::vector<uint8_t> block;
    std::vector<uint8_t> ids;
    int64_t frame = 0;
};

inline std::vector<std::string>& NotedEvents() {
    static std::vector<std::string> noted;
    return noted;
}

class RollbackRoomFixture : public RoomFixture {
protected:
    static constexpr int32_t CAR = 0;
    static constexpr int32_t CRATE = 1;
    static constexpr int32_t SCENERY = 2;

    void SetUp() override {
        RoomFixture::SetUp();
        NotedEvents().clear();
        CObject* car = Object_Add(CAR);
        car->name = "obj_car";
        car->flags |= OBJECT_MANAGED;
        GiveEvent(CAR, EVENT_TYPE_DESTROY, [](ZKObjectBase* self, ZKObjectBase*) { Note("destroy", self); });
        GiveEvent(CAR, EVENT_TYPE_CLEANUP, [](ZKObjectBase* self, ZKObjectBase*) { Note("cleanup", self); });
        CObject* crate = Object_Add(CRATE);
        crate->name = "obj_crate";
        crate->flags |= OBJECT_MANAGED;
        Object_Add(SCENERY)->name = "obj_scenery";
        Common_SetCurrentRoom(&m_room);
    }
    void TearDown() override {
        AnimCurveManager_Clear();
        Function_FreeTable();
        Common_SetCurrentRoom(nullptr);
        m_room.Reset();
        Object_FreeAll();
        RoomFixture::TearDown();
    }

    static void Note(const char* what, ZKObjectBase* self) {
        NotedEvents().push_back(std::string(what) + " " + std::to_string(Instance_FromObject(self)->id));
    }
    static void GiveEvent(int32_t object, int32_t kind, CompiledEventFunction function) {
        auto* event = new CEvent(object, -1);
        event->compiledEvent = function;
        Object_FindByIndex(object)->SetEvent(Event_Key(kind, 0), event);
        CEvent::Release(event);
    }

    CInstance* Make(int32_t object, float x = 0, float y = 0, int32_t depth = 0) {
        CInstance* made = Instance_CreateDepth(object, x, y, depth);
        EXPECT_NE(made, nullptr);
        return made;
    }

    // The script write of a member (whole value); strings and arrays are copied with their counts.
    static void Set(ZKObjectBase* object, const char* name, const RValue& value) {
        EXPECT_TRUE(object->SetVariable(Id(name), ARRAY_INDEX_WHOLE, &value));
    }
    static void SetText(ZKObjectBase* object, const char* name, const char* text) {
        RValue v = RValue_MakeUndefined();
        RValue_InitString(&v, text);
        Set(object, name, v);
        RValue_Free(&v);
    }
    // The member's value, or unset when it has none.
    static const RValue& Get(const ZKObjectBase* object, const char* name) {
        static const RValue unset = RValue_MakeUnset();
        const RValue* slot = object->FindOwnSlot(Id(name));
        return slot != nullptr ? *slot : unset;
    }
    static ZKObjectBase* NewPlainStruct() {
        RValue v;
        RValue_CreateStruct(&v);
        Struct_InitPlainObject(&v);
        return v.pObj;
    }
    static RValue NewArray(std::initializer_list<RValue> elements) {
        RValue v = RValue_MakeUndefined();
        v.kind = VALUE_ARRAY;
        v.pArray = Array_Create();
        Array_Grow(v.pArray, int32_t(elements.size()));
        int32_t i = 0;
        for (const RValue& e : elements) RValue_Assign(v.pArray->ElementAt(i++), &e);
        return v;
    }

    // Two instances whose variables reach every kind the format carries, shared and cyclic: a
    // struct that holds itself, an array, a bound method, a curve, references of both forms.
    void MakeRichRoom() {
        Function_Add("rollback_test_nothing", [](RValue*, ZKObjectBase*, ZKObjectBase*, int32_t, RValue*) {}, 0);
        int32_t row = -1;
        Function_FindId("rollback_test_nothing", &row);
        CInstance* car = Make(CAR, 1, 2);
        CInstance* crate = Make(CRATE, 3, 4);
        crate->SetPathSpeed(1);
        ZKObjectBase* shared = NewPlainStruct();
        Set(shared, "me", RValue_MakeObject(shared));
        SetText(shared, "name", "shared");
        RValue method = RValue_MakeUndefined();
        Method_CreateFromId(&method, row);
        Method_FromValue(&method)->m_boundSelf = RValue_MakeObject(shared);
        CAnimCurve* curve = AnimCurveManager_Create();
        auto* channel = new CAnimCurveChannel();
        channel->SetPoints({new CCurvePoint(), new CCurvePoint()});
        curve->SetChannels({channel});
        Set(car, "shared", RValue_MakeObject(shared));
        Set(car, "list", NewArray({RValue_MakeReal(1), RValue_MakeObject(shared), Instance_RefValue(crate->id)}));
        Set(car, "method", method);
        Set(car, "curve", RValue_MakeObject(curve));
        Set(car, "self", RValue_MakeObject(car));
        Set(crate, "shared", RValue_MakeObject(shared));
        Set(crate, "owner", RValue_MakeObject(car));
        Set(crate, "flag", RValue_MakeBool(true));
        Set(crate, "count", RValue_MakeInt32(3));
        Set(crate, "big", RValue_MakeInt64(int64_t(1) << 50));
    }

    SavedState Save(int64_t frame = 7) {
        SavedState saved;
        saved.frame = frame;
        StateBuffer out;
        out.U64(uint64_t(frame));
        int32_t count = 0;
        EXPECT_TRUE(RollbackState_Write(out, &saved.ids, &count));
        saved.block = out.Take();
        return saved;
    }
    // Restores as the session does: the frame number read first, then the instance section.
    bool Restore(const SavedState& saved) {
        StateCursor in(saved.block.data(), saved.block.size());
        uint64_t frame = 0;
        in.U64(&frame);
        return RollbackState_Restore(in, saved.ids.data(), saved.ids.size(), int64_t(frame));
    }
    // The restore inside a try scope: the first report it makes comes back as text (the state is
    // whole by then), "" when it made none.
    std::string RestoreReporting(const SavedState& saved, bool* restored = nullptr) {
        bool answer = false;
        const std::string report = ReportedBy([&] { answer = Restore(saved); });
        if (restored != nullptr) *restored = answer;
        return report;
    }
    // The restore with every report it makes kept quiet: only its answer counts.
    bool RestoreQuietly(const SavedState& saved) {
        Error_SetSuppressed(true);
        const bool restored = Restore(saved);
        Error_SetSuppressed(false);
        return restored;
    }
    // Takes instances marked deleted out of the room, as the frame's end does.
    void RemoveDead() { m_room.RemoveDeadInstances(CRoom::RemovalKind::Normal); }

    std::vector<int32_t> ManagedIds() const {
        std::vector<int32_t> ids;
        for (const CInstance* i : RollbackState_SavedInstances()) ids.push_back(i->id);
        return ids;
    }

    CRoom m_room;
};
