// Cameras and views over a writer-made version-2 game: the camera built-ins with their defaults,
// ids, matrices and errors; following a target; the 2D view cache; the view variables' index and
// rounding rules.
#include <cstring>
#include <string>
#include <vector>

#include "runner/graphics/Display_View.h"
#include "runner/rooms/Room_Switch.h"
#include "runner/rooms/views/Camera_Manager.h"
#include "runner/rooms/drawing/Draw_Room.h"
#include "runner/rooms/Room_Save.h"
#include "runner/runtime/values/Save_Writer.h"
#include "runner/rooms/views/View_Variables.h"
#include "runner/runtime/values/Array.h"
#include "runner/runtime/values/RefString.h"
#include "tests/instances/Object_Game_TestSupport.h"
#include "tests/runtime/Builtin_Call_TestSupport.h"
#include "tests/runtime/ErrorCapture.h"
#include "tests/rooms/Room_Reset_TestSupport.h"

namespace {

// Drives cameras in a running game in two ways: through the script built-ins, called by name as a
// game would, and through the manager's own functions where a test needs to set fields directly.
// The fixture starts a room with one instance, whose id is fixed here so that cameras can follow
// it, and one enabled view with a camera of its own. Tests find cameras by id, which is also how
// views and saved tables refer to them.
constexpr int32_t FOLLOWED_ID = 100200;

DataFileDesc Game() {
    DataFileDesc d;
    // The order gives the object indices the tests use: objTarget is 3 and has the room's only
    // instance, while objC is 2 and has none.
    d.objects = {{"objA"}, {"objB"}, {"objC"}, {"objTarget"}};
    DataFileRoom room;
    room.name = "rm_cam";
    room.width = 1000, room.height = 800;
    DataFileInstance target;
    target.object = "objTarget", target.x = 500, target.y = 300, target.id = FOLLOWED_ID;
    room.instances = {target};
    DataFileView v0;
    v0.width = 320, v0.height = 240, v0.portWidth = 320, v0.portHeight = 240;
    room.views = {v0};
    room.viewsEnabled = true;
    d.rooms = {room};
    return d;
}

RValue R(double d) { return RValue_MakeReal(d); }

class CameraTest : public ObjectGameFixture, protected BuiltinCalls<> {
protected:
    void SetUp() override {
        ObjectGameFixture::SetUp();
        ASSERT_TRUE(Load(Game())) << output;
        ObjectLists_Build();
        Run_GameStart();
        ASSERT_NE(Room_Current(), nullptr);
        // The following tests depend on this one instance; without it a camera would stay where it
        // is and some cases would pass for the wrong reason.
        ASSERT_EQ(size_t(Room_Current()->active.count), 1u);
    }
    void TearDown() override {
        DrawRoom_ResetState();
        FreeRoomsAndLayers();
        ObjectGameFixture::TearDown();
    }
};

// Only the four rectangle arguments are passed, so the rest of what is read back are defaults. A
// speed of -1 means no limit, while 0 would hold the camera still.
TEST_F(CameraTest, CreateViewGivesUnlimitedSpeedsNoTargetAndNoBorders) {
    const double id = Real("camera_create_view", {R(0), R(0), R(320), R(240)});
    ASSERT_GE(id, 0);
    struct Case {
        const char* getter;
        double expected;
    } cases[] = {{"camera_get_view_width", 320}, {"camera_get_view_height", 240}, {"camera_get_view_angle", 0},
                 {"camera_get_view_target", -1}, {"camera_get_view_speed_x", -1}, {"camera_get_view_speed_y", -1},
                 {"camera_get_view_border_x", 0}, {"camera_get_view_border_y", 0}};
    for (const Case& c : cases) EXPECT_EQ(Real(c.getter, {R(id)}), c.expected) << c.getter;
    // An id that names no camera is no error: the getters answer -1.
    EXPECT_EQ(Real("camera_get_view_width", {R(9999)}), -1);
}

TEST_F(CameraTest, ADestroyedIdIsReusedAndAViewStillNamingItShowsTheNewCamera) {
    const int32_t viewCamera = Room_Current()->views[0].cameraId;
    Call("camera_destroy", {R(viewCamera)});
    EXPECT_EQ(CameraManager_FindCamera(viewCamera), nullptr);
    // Room-start copies sit after the search slot, so the freed slot is the first empty one.
    const double made = Real("camera_create", {});
    EXPECT_EQ(made, viewCamera);
    Call("camera_set_view_pos", {R(made), R(40), R(50)});
    // The view was not touched after its camera was destroyed. It holds an id and not a pointer,
    // so looking that id up now finds the new camera at x 40.
    EXPECT_EQ(CameraManager_FindCamera(Room_Current()->views[0].cameraId)->x, 40);
}

TEST_F(CameraTest, ReadingTheViewMatrixRebuildsADirtyViewAndReplacesACustomOne) {
    const double id = Real("camera_create_view", {R(0), R(0), R(320), R(240)});
    RValue custom = RValue_MakeUndefined();
    // Elements 12 to 14 hold the translation; 7, 8 and 9 are values no rebuilt view would give
    // here, so the first read shows that the custom matrix is returned as it was set.
    double values[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 7, 8, 9, 1};
    RValue_CreateRealArray(&custom, 16, values);
    Call("camera_set_view_mat", {R(id), custom});
    RValue m = Call("camera_get_view_mat", {R(id)});
    EXPECT_EQ(RValue_ToReal(m.pArray->ElementAt(12)), 7);
    RValue_Free(&m);
    // Moving the camera marks its view as out of date, and the next read builds it from the
    // rectangle, which discards the custom matrix. The centre is 100 + 320 / 2 = 260 and 50 + 240
    // / 2 = 170, both negated in the matrix.
    Call("camera_set_view_pos", {R(id), R(100), R(50)});
    m = Call("camera_get_view_mat", {R(id)});
    EXPECT_EQ(RValue_ToReal(m.pArray->ElementAt(12)), -260);
    EXPECT_EQ(RValue_ToReal(m.pArray->ElementAt(13)), -170);
    EXPECT_EQ(RValue_ToReal(m.pArray->ElementAt(14)), 16000);
    RValue_Free(&m);
    RValue_Free(&custom);
}

TEST_F(CameraTest, TheTargetReadsBackAsAnInstanceReference) {
    const double id = Real("camera_create", {});
    Call("camera_set_view_target", {R(id), R(3)});
    const RValue target = Call("camera_get_view_target", {R(id)});
    EXPECT_EQ(RValue_Kind(&target), VALUE_REF);
    // The target was set as a plain number but comes back as a reference, with the 3 in its low
    // bits. The raw bits are compared because the kind alone would not show which target is held.
    EXPECT_EQ(uint64_t(target.v64), 0x7FF8000000000003ull);
}

// The camera moves just far enough to keep the target inside the border: with a width of 320 and a
// border of 32, x must be at least 500 + 32 - 320 = 212. The speed then caps the step, so a limit
// of 50 stops at 50. Only x is checked.
TEST_F(CameraTest, FollowingKeepsTheTargetInsideTheBordersAtTheLimitedSpeed) {
    // The target stands at (500, 300) in a 1000 x 800 room; the camera starts at (0, 0).
    struct Case {
        const char* what;
        int32_t target;
        float width, speed, border;
        float expectedX;
    } cases[] = {
        {"unlimited speed jumps", FOLLOWED_ID, 320, -1, 32, 500 + 32 - 320},
        {"speed 0 never moves", FOLLOWED_ID, 320, 0, 32, 0},
        {"speed 50 moves 50", FOLLOWED_ID, 320, 50, 32, 50},
        {"a border of half the width centres", FOLLOWED_ID, 320, -1, 160, 500 - 160},
        {"an object index follows its first instance", 3, 320, -1, 32, 500 + 32 - 320},
        {"a view wider than the room ends negative", FOLLOWED_ID, 1200, -1, 32, 1000 - 1200},
        {"no instance: the camera stays", 2, 320, -1, 32, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a new camera, since the limited speeds depend on where the camera stood
        // before the update.
        CCamera* camera = CameraManager_CreateCamera();
        camera->width = c.width, camera->height = 240;
        camera->speedX = camera->speedY = c.speed;
        camera->borderX = camera->borderY = c.border;
        camera->target = c.target;
        Camera_Update(camera);
        EXPECT_EQ(camera->x, c.expectedX);
        CameraManager_DestroyCamera(camera->id);
    }
}

TEST_F(CameraTest, WrongArgumentsAreReportedInTheBuiltInsName) {
    const double id = Real("camera_create", {});
    RValue shortArray = RValue_MakeUndefined();
    double values[15] = {};
    // One entry short of the 16 a matrix needs, so it is a valid array that fails only on its
    // length.
    RValue_CreateRealArray(&shortArray, 15, values);
    RValue text = RValue_MakeUndefined();
    RValue_InitString(&text, "scr_none");
    struct Case {
        const char* name;
        std::vector<RValue> args;
        const char* message;
    } cases[] = {
        {"camera_get_view_x", {}, "camera_get_view_x() - wrong number of arguments"},
        {"camera_set_view_pos", {R(id), R(1)}, "camera_set_view_pos() - wrong number of arguments"},
        {"camera_create", {R(1)}, "camera_create() - doesn't take any arguments"},
        {"camera_create_view", {R(0), R(0), R(1)}, "camera_create_view() - must have at least 4 arguments"},
        {"camera_set_view_mat", {R(id), R(3)}, "camera_set_view_mat() - array invalid (has it been created properly?)"},
        {"camera_set_proj_mat", {R(id), shortArray}, "camera_set_proj_mat() - must be 16 entries in array"},
        {"camera_set_begin_script", {R(id), text}, "camera_set_begin_script :: invalid script reference"},
    };
    // The whole text is compared, so the wording and the separator, which differ from one built-in
    // to another, are part of what is fixed here.
    for (const Case& c : cases) EXPECT_EQ(Reported(c.name, c.args), c.message) << c.name;
    RValue_Free(&shortArray);
    RValue_Free(&text);
}

TEST_F(CameraTest, TheSameRectangleTwiceIsServedFromTheViewCache) {
    CCamera* camera = CameraManager_CreateCamera();
    const int64_t before = Camera_ViewCacheHits();
    Camera_SetOrthoView(10, 20, 320, 240, 0, camera);
    EXPECT_EQ(Camera_ViewCacheHits(), before);
    // Spoiling x between the calls shows that a hit restores the camera's rectangle too. If only
    // the matrix were taken from the cache, x would stay 0 while view[12] still read -(10 + 320 /
    // 2) = -170.
    camera->x = 0;
    Camera_SetOrthoView(10, 20, 320, 240, 0, camera);
    EXPECT_EQ(Camera_ViewCacheHits(), before + 1);
    EXPECT_EQ(camera->x, 10) << "the cached rectangle is copied back into the camera";
    EXPECT_EQ(camera->view[12], -170);
}

// An index outside the views is neither an error nor ignored: writes to 9 and to -1 both land in
// view 0, the second replacing the first.
TEST_F(CameraTest, ViewVariablesTakeStrayIndicesAsViewZeroAndRoundTiesToEven) {
    auto set = [](ViewField field, int32_t index, double value) {
        RValue v = RValue_MakeReal(value);
        View_Set(field, nullptr, index, &v);
    };
    auto get = [](ViewField field, int32_t index) {
        RValue v = RValue_MakeUndefined();
        View_Get(field, nullptr, index, &v);
        return v.val;
    };
    set(ViewField::XView, 9, 11);
    EXPECT_EQ(get(ViewField::XView, 0), 11);
    set(ViewField::XView, -1, 12);
    EXPECT_EQ(get(ViewField::XView, 0), 12);
    struct Case {
        ViewField field;
        // A tie goes to the even neighbour: 2.5 becomes 2 and 3.5 becomes 4. Visible is also
        // reduced to 0 or 1, so 1.5 reads back as 1, and XView keeps its fraction.
        double written, read;
    } cases[] = {{ViewField::Visible, 0.5, 0}, {ViewField::Visible, 1.5, 1}, {ViewField::WPort, 2.5, 2},
                 {ViewField::WPort, 3.5, 4}, {ViewField::XView, 2.5, 2.5}};
    for (const Case& c : cases) {
        set(c.field, 2, c.written);
        EXPECT_EQ(get(c.field, 2), c.read) << c.written;
    }
    // Without a current room there are no views to read, and the answer then depends on the field:
    // 0 for the camera, -1 for XView.
    Common_SetCurrentRoom(nullptr);
    EXPECT_EQ(get(ViewField::Camera, 3), 0);
    EXPECT_EQ(get(ViewField::XView, 3), -1);
}

TEST_F(CameraTest, InAVersion2GameTheViewRectangleDoesNotMoveTheViewItsCameraDoes) {
    RoomView& view = Room_Current()->views[0];
    RValue x = RValue_MakeReal(200);
    View_Set(ViewField::XView, nullptr, 0, &x);
    CCamera* camera = CameraManager_FindCamera(view.cameraId);
    // The current view is what was last applied, so the matrices are applied before each reading;
    // otherwise the second reading would still show the old position.
    Camera_ApplyMatrices(camera);
    float area[5];
    Camera_GetCurrentView(area);
    // The 200 written to the view had no effect on what is shown. Only moving the camera, to 64
    // below, does.
    EXPECT_EQ(area[0], 0);
    Call("camera_set_view_pos", {R(view.cameraId), R(64), R(0)});
    Camera_ApplyMatrices(camera);
    Camera_GetCurrentView(area);
    EXPECT_EQ(area[0], 64);
    EXPECT_EQ(area[2], 320);
}

TEST_F(CameraTest, ASavedTableComesBackAtItsIdsAndACorruptOneChangesNothing) {
    const double id = Real("camera_create_view", {R(10), R(20), R(320), R(240), R(30), R(FOLLOWED_ID)});
    Call("camera_set_begin_script", {R(id), R(4)});
    SaveWriter_Memory save;
    CameraManager_Serialise(&save);
    // A copy of the saved bytes, so that damaged versions can be made from it while the good one
    // is kept for the load at the end.
    const std::vector<uint8_t> bytes(save.Data(), save.Data() + save.Size());

    // Cut short anywhere, or naming an id outside its own slot count: refused, nothing changed.
    std::vector<uint8_t> badId = bytes;
    int32_t firstId;
    std::memcpy(&firstId, &badId[8], 4);
    // Confirms that offset 8 really is the first camera's id before it is overwritten; if the
    // layout changed, the damaged table would otherwise be testing some other field.
    ASSERT_EQ(firstId, 0) << "slot 0 holds the default camera";
    const int32_t outside = 1 << 30;
    std::memcpy(&badId[8], &outside, 4);
    for (const std::vector<uint8_t>& bad : {std::vector<uint8_t>(bytes.begin(), bytes.end() - 3), badId}) {
        RoomSaveReader reader(bad.data(), uint32_t(bad.size()));
        EXPECT_FALSE(CameraManager_Deserialise(&reader));
        // The camera made above must survive each refused load, so the reader may not clear or
        // replace the live table before it knows that the whole input is good.
        EXPECT_NE(CameraManager_FindCamera(int32_t(id)), nullptr);
    }

    // Destroyed first, so that finding it under the same id afterwards can only be the work of the
    // load.
    Call("camera_destroy", {R(id)});
    RoomSaveReader reader(bytes.data(), uint32_t(bytes.size()));
    ASSERT_TRUE(CameraManager_Deserialise(&reader));
    CCamera* back = CameraManager_FindCamera(int32_t(id));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->x, 10);
    EXPECT_EQ(back->angle, 30);
    EXPECT_EQ(back->target, FOLLOWED_ID);
    EXPECT_EQ(RValue_ToReal(&back->beginScript), 4);
    // A camera made by a script must not come back marked as a room-start copy.
    EXPECT_FALSE(back->roomStartCopy);
}

}  // namespace
