// Writer-made games whose rooms play sequences: the game timer at 60 steps a second while a test
// runs, and the rooms, layers, persistent instances and sequence tables emptied after it.
#pragma once

#include "runner/instances/GameTimer.h"
#include "runner/rooms/Layer_Class.h"
#include "runner/rooms/Room_Table.h"
#include "runner/rooms/Room_Switch.h"
#include "runner/sequences/Sequence_Manager.h"
#include "tests/instances/Object_Game_TestSupport.h"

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
