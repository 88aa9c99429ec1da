// The room rows of the resource built-ins: queries and setters of room templates, room_add,
// room_duplicate, room_assign and stored instances. The viewport and camera rows exist only in a
// game with room layers.
#pragma once

void ResourceRooms_RegisterBuiltins(bool layered);
