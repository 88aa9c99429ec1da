// The outside-view and view-boundary events of the step on a small room with views: a game
// without cameras tests against each view's rectangle (turned by its angle), a version-2 game
// against what each view's camera shows.
#include <string>

#include "runner/instances/step/Step_Main.h"
#include "runner/rooms/views/Camera_Manager.h"
#include "runner/sprites/Sprite_Main.h"
#include "tests/instances/Object_Game_TestSupport.h"
#include "tests/support/Game_Desc.h"

namespace {

std::vector<std::string>& Fired() {
    static std::vector<std::string> fired;
    return fired;
}

void Note(const char* what, ZKObjectBase* self) {
    Fired().push_back(std::string(what) + " " + std::to_string(CurrentEventContext.eventNumber) + " #" +
                      std::to_string(Instance_GetId(self)));
}

void qnl_View_Outside(ZKObjectBase* self, ZKObjectBase*) {
    qn::Frame frame("qnl_View_Outside", self);
    Note("outside", self);
}
QN_REGISTER(qnl_View_Outside);
void qnl_View_Boundary(ZKObjectBase* self, ZKObjectBase*) {
    qn::Frame frame("qnl_View_Boundary", self);
    Note("boundary", self);
}
QN_REGISTER(qnl_View_Boundary);

DataFileDesc WatchGame() {
    DataFileDesc d;
    DataFileObject watch{"obj_watch"};
    for (int32_t v : {0, 1}) {
        watch.events.push_back({7, EVENT_OTHER_OUTSIDE_VIEW + v, "qnl_View_Outside"});
        watch.events.push_back({7, EVENT_OTHER_VIEW_BOUNDARY + v, "qnl_View_Boundary"});
    }
    d.objects = {watch};
    d.rooms = {EmptyRoom("rm_views")};
    return d;
}

// View 0 shows (100, 100) to (300, 200) of a 1000 x 1000 room; view 1 is not visible.
constexpr float VIEW_X = 100, VIEW_Y = 100, VIEW_W = 200, VIEW_H = 100;

class ViewEvents : public ObjectGameFixture {
protected:
    void SetUp() override {
        ObjectGameFixture::SetUp();
        Fired().clear();
        ASSERT_TRUE(Load(WatchGame())) << output;
        ObjectLists_Build();
        Common_SetCurrentRoom(&m_current);
        m_current.width = 1000, m_current.height = 1000;
        m_current.viewsEnabled = true;
        m_current.views[1].visible = false;
        m_current.views[1].viewWidth = m_current.views[1].viewHeight = 2000;  // would hold everything
        CSprite box;
        box.frameCount = 1;
        box.bboxRight = box.bboxBottom = 9;
        box.precise = false;
        m_box = Sprite_Add(box);
    }
    void TearDown() override {
        for (CInstance* instance : m_made) instance->FreeNow(false);
        m_made.clear();
        Common_SetCurrentRoom(nullptr);
        CameraManager_FreeAll();
        Sprite_FreeAll();
        ObjectGameFixture::TearDown();
    }

    // A game without cameras: view 0 is its own rectangle.
    void PlainView(float angle) {
        Game_Header().version2 = false;
        RoomView& view = m_current.views[0];
        view.visible = true;
        view.viewX = VIEW_X, view.viewY = VIEW_Y, view.viewWidth = VIEW_W, view.viewHeight = VIEW_H;
        view.angle = angle;
    }
    // A version-2 game: view 0's own rectangle is far away; its camera shows the area.
    void CameraView(float angle) {
        Game_Header().version2 = true;
        RoomView& view = m_current.views[0];
        view.visible = true;
        view.viewX = 5000, view.viewY = 5000;
        CCamera* camera = CameraManager_CreateCamera();
        camera->x = VIEW_X, camera->y = VIEW_Y, camera->width = VIEW_W, camera->height = VIEW_H;
        camera->angle = angle;
        camera->dirty = true;
        view.cameraId = camera->id;
    }

    // A watcher with a 10 x 10 box from (x, y), or with no shape at all.
    CInstance* Watcher(float x, float y, bool shape) {
        CInstance* watcher = Make(0);
        if (shape) watcher->SetMaskIndex(m_box);
        watcher->SetPosition(x, y);
        return watcher;
    }

    std::vector<std::string> Events() {
        Fired().clear();
        HandleOther();
        return Fired();
    }

    CRoom m_current;
    int32_t m_box = -1;
};

struct Placement {
    const char* label;
    float x, y;
    bool shape;
    std::vector<std::string> events;  // with "#" standing for the watcher's id
};

std::vector<std::string> WithId(std::vector<std::string> events, int32_t id) {
    for (std::string& e : events) e.replace(e.find('#') + 1, std::string::npos, std::to_string(id));
    return events;
}

// The same placements answer the same in both games: a version-2 game's camera shows the
// rectangle a plain view shows, and an unturned camera's corners bound exactly that rectangle.
const Placement kPlacements[] = {
    {"box well inside", 150, 150, true, {}},
    {"box over the left edge", 95, 150, true, {"boundary 50 #"}},
    {"box over the bottom edge", 200, 195, true, {"boundary 50 #"}},
    {"box wholly outside", 500, 500, true, {"outside 40 #"}},
    {"point inside, no shape", 150, 150, false, {}},
    {"point outside, no shape: never a boundary", 50, 150, false, {"outside 40 #"}},
};

TEST_F(ViewEvents, AGameWithoutCamerasTestsTheViewsRectangle) {
    PlainView(0);
    for (const Placement& p : kPlacements) {
        SCOPED_TRACE(p.label);
        CInstance* watcher = Watcher(p.x, p.y, p.shape);
        EXPECT_EQ(Events(), WithId(p.events, watcher->id));
        FreeAtOnce(watcher);
    }
}

TEST_F(ViewEvents, AVersion2GameTestsWhatTheViewsCameraShows) {
    CameraView(0);
    for (const Placement& p : kPlacements) {
        SCOPED_TRACE(p.label);
        CInstance* watcher = Watcher(p.x, p.y, p.shape);
        EXPECT_EQ(Events(), WithId(p.events, watcher->id));
        FreeAtOnce(watcher);
    }
}

TEST_F(ViewEvents, ATurnedViewHoldsWhatLiesInsideItsTurnedRectangle) {
    // Turned a quarter round its centre (200, 150), the view covers x 150..250 and y 50..250.
    const Placement placements[] = {
        {"box at the centre", 195, 145, true, {}},
        {"box inside the turned view, outside the unturned one", 195, 60, true, {}},
        {"box inside the unturned view only", 110, 145, true, {"outside 40 #"}},
        {"box over the turned view's top edge", 195, 45, true, {"boundary 50 #"}},
        {"point at the centre", 200, 150, false, {}},
        {"point inside the unturned view only", 110, 150, false, {"outside 40 #"}},
    };
    for (bool cameras : {false, true}) {
        if (cameras)
            CameraView(90);
        else
            PlainView(90);
        for (const Placement& p : placements) {
            SCOPED_TRACE(std::string(p.label) + (cameras ? ", camera" : ", plain view"));
            CInstance* watcher = Watcher(p.x, p.y, p.shape);
            EXPECT_EQ(Events(), WithId(p.events, watcher->id));
            FreeAtOnce(watcher);
        }
    }
}

TEST_F(ViewEvents, AViewWhoseCameraIsGoneShowsNothing) {
    CameraView(0);
    CameraManager_DestroyCamera(m_current.views[0].cameraId);
    CInstance* watcher = Watcher(150, 150, true);
    EXPECT_EQ(Events(), WithId({"outside 40 #"}, watcher->id));
}

TEST_F(ViewEvents, NothingFiresWhileViewsAreOff) {
    CameraView(0);
    Watcher(500, 500, true);
    m_current.viewsEnabled = false;
    EXPECT_TRUE(Events().empty());
    m_current.viewsEnabled = true;
    m_current.views[0].visible = false;
    EXPECT_TRUE(Events().empty());
}

}  // namespace
