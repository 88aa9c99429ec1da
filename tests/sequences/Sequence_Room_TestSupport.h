// Writer-made games whose rooms play sequences: the game timer at 60 steps a second while a test
// runs, and the rooms, layers, persistent instances and sequence tables emptied after it.
#pragma once

#include <string>

#include "runner/instances/timelines/GameTimer.h"
#include "runner/rooms/layers/Layer_Class.h"
#include "runner/rooms/Room_Table.h"
#include "runner/rooms/Room_Switch.h"
#include "runner/sequences/Sequence_Manager.h"
#include "tests/instances/Object_Game_TestSupport.h"
#include "tools/datafile/DataFile_Writer.h"

class SequenceRoomFixture : public ObjectGameFixture {
protected:
    void SetUp() override {
        ObjectGameFixture::SetUp();
        m_rate = GameTimer_Get().rate;
        GameTimer_SetFPS(60);
    }
    void TearDown() override {
        Room_DeleteInstances();
        Run_FreePersistentInstances();
        Room_FreeAll();
        Layer_ResetForTest();
        SequenceSystem_Shutdown();
        GameTimer_SetFPS(m_rate);
        ObjectGameFixture::TearDown();
    }

private:
    double m_rate = 0;
};

// A room whose one asset layer ("Assets", depth 10) plays the sequence element.
inline DataFileRoom RoomPlaying(const std::string& name, const DataFileLayerSequence& element) {
    DataFileRoom room;
    room.name = name;
    DataFileLayer assets;
    assets.name = "Assets", assets.kind = 3, assets.depth = 10;
    assets.sequences = {element};
    room.layers = {assets};
    return room;
}
