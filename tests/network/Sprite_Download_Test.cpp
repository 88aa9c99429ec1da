// Sprites added and replaced from URLs served on 127.0.0.1: the slot exists at once and stays empty
// until the reply, the image-loaded event names it, and replies that are not images, empty, cut
// short or that arrive after the sprite was deleted leave the table sound.
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "runner/graphics/textures/Texture_Page.h"
#include "runner/library/async/Async_Events.h"
#include "runner/library/async/Async_Request.h"
#include "runner/library/ds/Ds_Map.h"
#include "runner/extensions/native/Extension_Interface.h"
#include "runner/network/Http_Client.h"
#include "runner/runtime/errors/Console.h"
#include "runner/sprites/Sprite_Load.h"
#include "tests/library/Ds_TestSupport.h"
#include "tests/network/Http_TestServer.h"
#include "tests/network/Net_TestSupport.h"
#include "tools/datafile/DataFile_Textures.h"

namespace {

// Follows a sprite from its request to its image-loaded event: a local server supplies the
// replies, the fixture polls the requests, and a performer it installs turns each event's map into
// a SpriteLoadedEvent. A typical case asks for a sprite, waits for the event whose id is the
// sprite's index and then checks the slot's frames and sizes. The events gather in one static
// list, which has to be cleared before each case because indexes can repeat between cases. One
// case makes the same journey through the extension interface table instead of the sprite
// functions.
struct SpriteLoadedEvent {
    int32_t number = 0;
    std::map<std::string, double> reals;
    std::string filename;
};

// The performer is a plain function with no fixture to reach, so the list is static and is created
// on first use.
std::vector<SpriteLoadedEvent>& SpriteLoadedEvents() {
    static std::vector<SpriteLoadedEvent> events;
    return events;
}

// Copies the map's entries into a record that outlives the map. A string is taken as the filename
// whatever its key, and other values are stored as reals under theirs. If the map is not found,
// the loop does not run and the record has only its number.
void CaptureSpriteLoaded(int32_t eventNumber, int32_t map) {
    SpriteLoadedEvent e;
    e.number = eventNumber;
    // Held until the function returns, so the map cannot change under the walk by code that takes
    // the same lock.
    DsMutexGuard lock;
    CDS_Map* m = DsMap_Get(map);
    for (CDS_Map::Node* n = m != nullptr ? m->First() : nullptr; n != nullptr; n = m->Next(n)) {
        const std::string key = TextOf(n->key);
        if (RValue_Kind(&n->value) == VALUE_STRING)
            e.filename = TextOf(n->value);
        else
            e.reals[key] = RValue_ToReal(&n->value);
    }
    SpriteLoadedEvents().push_back(e);
}

class SpriteDownload : public DsFixture {
protected:
    void SetUp() override {
        DsFixture::SetUp();
        AsyncRequests_Clear();
        SpriteLoadedEvents().clear();
        AsyncEvent_SetPerformer(CaptureSpriteLoaded);
        HttpClient_SetTimeouts(30000, 30000);
        m_savedDebug = DebugConsole;
        // Debug output goes to the fixture's own console, where a case can search it for decode
        // failures.
        DebugConsole = &m_debug;
        std::vector<uint32_t> pixels(8 * 2);
        // Sixteen different colours. The largest product, 15 * 0x0A0B0C = 0x96A5B4, fits in the
        // low 24 bits, so the top byte stays 0xFF.
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = 0xFF000000u | uint32_t(i * 0x0A0B0C);
        m_png = DataFile_EncodePng(pixels.data(), 8, 2);
        m_server.Provide("/car.png", std::string(m_png.begin(), m_png.end()));
        // The first half of the same image: it starts as a proper PNG and then breaks off.
        m_server.Provide("/cut.png", std::string(m_png.begin(), m_png.begin() + long(m_png.size() / 2)));
    }
    void TearDown() override {
        ExpectNoErrorShown();
        AsyncRequests_Clear();
        HttpClient_Shutdown();
        AsyncEvent_SetPerformer(nullptr);
        HttpClient_SetTimeouts(30000, 60000);
        // m_debug is destroyed with the fixture, so the global pointer must not be left on it.
        DebugConsole = m_savedDebug;
        Sprite_FreeAll();
        Texture_FreeAll();  // the pages made for downloaded frames
        DsFixture::TearDown();
    }
    // The event of the sprite, polling as the step would; bounded generously.
    const SpriteLoadedEvent* WaitForSprite(int32_t sprite) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            AsyncRequests_Poll();
            // The list is searched from the start after each poll, so an event that came in
            // earlier is found too. The returned pointer is into the vector and holds only until
            // another event is added.
            for (const SpriteLoadedEvent& e : SpriteLoadedEvents())
                if (e.reals.count("id") != 0 && e.reals.at("id") == sprite) return &e;
            // Waits for network activity between polls instead of spinning.
            HttpClient_WaitForActivity(100);
        }
        ADD_FAILURE() << "no event for sprite " << sprite;
        return nullptr;
    }
    std::string Debug() const { return m_debug.Text() != nullptr ? m_debug.Text() : ""; }

    TestHttpServer m_server;
    std::vector<uint8_t> m_png;
    TErrStreamConsole m_debug;
    tagIConsole* m_savedDebug = nullptr;
};

TEST_F(SpriteDownload, TheSlotIsFilledWhenTheReplyArrives) {
    SpriteLoadOptions options;
    options.frames = 2;
    options.originX = 1;
    const std::string url = m_server.Url("/car.png");
    const int32_t index = Sprite_AddFromFile(url.c_str(), options);
    ASSERT_GE(index, 0);
    ASSERT_NE(Sprite_Get(index), nullptr);
    EXPECT_EQ(Sprite_Get(index)->frameCount, 0) << "empty until the reply";
    const SpriteLoadedEvent* e = WaitForSprite(index);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->number, ASYNC_EVENT_IMAGE_LOADED);
    EXPECT_EQ(e->filename, url);
    EXPECT_EQ(e->reals.at("http_status"), 200);
    EXPECT_EQ(e->reals.at("status"), 0);
    const CSprite* sprite = Sprite_Get(index);
    EXPECT_EQ(sprite->frameCount, 2);
    // The image is 8 pixels wide and is split into 2 frames: 8 / 2 = 4.
    EXPECT_EQ(sprite->width, 4);
    EXPECT_EQ(sprite->height, 2);
    EXPECT_EQ(sprite->originX, 1);
    EXPECT_EQ(Sprite_FindByName(Sprite_GetName(index)), index);
}

TEST_F(SpriteDownload, RepliesThatAreNoImageLeaveTheSpriteEmpty) {
    struct Case {
        const char* path;
        double status;
        double httpStatus;
        bool decodeLine;
    };
    // A 404 still has status 0, because the request itself completed, and its body is then tried
    // as an image. An empty body is the one case with status -1, and no decode is attempted.
    for (const Case& c : {Case{"/missing", 0, 404, true}, Case{"/empty", -1, 200, false}, Case{"/cut.png", 0, 200, true},
                          Case{"/hello", 0, 200, true}}) {
        // The console text grows from case to case, so the search starts where this case began and
        // cannot match an earlier line.
        const size_t mark = Debug().size();
        const std::string url = m_server.Url(c.path);
        const int32_t index = Sprite_AddFromFile(url.c_str(), SpriteLoadOptions{});
        const SpriteLoadedEvent* e = WaitForSprite(index);
        ASSERT_NE(e, nullptr) << c.path;
        EXPECT_EQ(e->reals.at("status"), c.status) << c.path;
        EXPECT_EQ(e->reals.at("http_status"), c.httpStatus) << c.path;
        EXPECT_EQ(Sprite_Get(index)->frameCount, 0) << c.path;
        EXPECT_EQ(Debug().find("Failed to decode data in Sprite_Add " + url + "\n", mark) != std::string::npos, c.decodeLine)
            << c.path << ": " << Debug();
    }
}

TEST_F(SpriteDownload, ASpriteDeletedWhileItLoadsStaysDeleted) {
    const int32_t index = Sprite_AddFromFile(m_server.Url("/car.png").c_str(), SpriteLoadOptions{});
    // Deleted before the first poll, so the reply has no sprite to fill when it is handled.
    ASSERT_TRUE(Sprite_Delete(index));
    // The event still comes with the old index as its id, although the slot is gone.
    ASSERT_NE(WaitForSprite(index), nullptr);
    EXPECT_FALSE(Sprite_Exists(index));
}

TEST_F(SpriteDownload, ReplaceFromAUrlKeepsTheNameAndLoadsLater) {
    CSprite old;
    old.name = "sprOld";
    // An unusual value that must survive, showing that the replacement changes the image and not
    // the sprite's other settings.
    old.playbackSpeed = 7;
    const int32_t index = Sprite_Add(old);
    SpriteLoadOptions options;
    options.frames = 4;
    // False here does not mean refused: the request is under way, and the sprite changes when its
    // reply is handled.
    EXPECT_FALSE(Sprite_ReplaceFromFile(index, m_server.Url("/car.png").c_str(), options)) << "nothing loaded yet";
    ASSERT_NE(WaitForSprite(index), nullptr);
    const CSprite* sprite = Sprite_Get(index);
    EXPECT_EQ(sprite->frameCount, 4);
    // 8 pixels over 4 frames: 8 / 4 = 2.
    EXPECT_EQ(sprite->width, 2);
    EXPECT_EQ(sprite->playbackSpeed, 7);
    EXPECT_STREQ(Sprite_GetName(index), "sprOld");
}

// A native extension downloads an image into a sprite of its own with the runner-interface table's
// entries, called as a library calls them: 38 makes the slot and the record, 33 starts the GET with
// 36 as its completion and 37 as its clean-up.
TEST_F(SpriteDownload, ANativeExtensionFillsASpriteOfItsOwnThroughTheInterfaceTable) {
    ZKRunnerInterface table{};
    ExtensionInterface_Fill(&table);
    using Prepare = void* (*)(int32_t*, int32_t, int32_t, int32_t, int32_t);
    using Get = void (*)(const char*, int32_t, ASYNC_REQ_CONTEXT::Completion, ASYNC_REQ_CONTEXT::Cleanup, void*);
    // The table holds untyped entries, so each must be cast to the exact signature it is called
    // with.
    const auto prepare = reinterpret_cast<Prepare>(table.entries[38]);
    const auto get = reinterpret_cast<Get>(table.entries[33]);
    const auto complete = reinterpret_cast<ASYNC_REQ_CONTEXT::Completion>(table.entries[36]);
    const auto cleanup = reinterpret_cast<ASYNC_REQ_CONTEXT::Cleanup>(table.entries[37]);

    int32_t index = -1;
    // The new sprite goes at the end of the table, so the count before the call is its index, and
    // its generated name ends in the same number.
    const int32_t expected = Sprite_Count();
    // The 1 becomes the x origin, and the two 2s are the y origin and the frame count. The record
    // returned is the context passed on with the GET.
    void* record = prepare(&index, 1, 2, 2, SPRITE_REQUEST_REMOVE_BACKGROUND);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(index, expected);
    EXPECT_STREQ(Sprite_GetName(index), ("__newsprite" + std::to_string(expected)).c_str());
    EXPECT_EQ(Sprite_Get(index)->frameCount, 0) << "empty until the reply";
    const std::string url = m_server.Url("/car.png");
    get(url.c_str(), 0, complete, cleanup, record);
    const SpriteLoadedEvent* e = WaitForSprite(index);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->number, ASYNC_EVENT_IMAGE_LOADED);
    EXPECT_EQ(e->filename, url);
    EXPECT_EQ(e->reals.at("http_status"), 200);
    EXPECT_EQ(e->reals.at("status"), 0);
    const CSprite* sprite = Sprite_Get(index);
    EXPECT_EQ(sprite->frameCount, 2);
    EXPECT_EQ(sprite->width, 4);
    EXPECT_EQ(sprite->originX, 1);
    EXPECT_EQ(sprite->originY, 2);
    EXPECT_TRUE(sprite->transparent) << "the remove-background bit";
}

TEST_F(SpriteDownload, NoRequestNoSlot) {
    const int32_t before = Sprite_Count();
    // A scheme in capitals is a file name, and there is no such file.
    EXPECT_EQ(Sprite_AddFromFile("HTTP://127.0.0.1/car.png", SpriteLoadOptions{}), -1);
    // A failed load must not leave an empty slot behind.
    EXPECT_EQ(Sprite_Count(), before);
}

}  // namespace
