// The view the game's rooms are drawn through, which a manifest has no words for.
#pragma once

#include "tools/datafile/DataFile_Writer.h"

// Every room of the game seen through one view the size of the game's window, 960 x 540.
inline void GiveEveryRoomTheGameView(DataFileDesc* d) {
    for (DataFileRoom& room : d->rooms) {
        room.viewsEnabled = true;
        DataFileView view;
        view.width = view.portWidth = 960;
        view.height = view.portHeight = 540;
        room.views = {view};
    }
}
