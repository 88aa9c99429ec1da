// Where rooms meet cameras in a version-2 game: the cameras that loading makes for the stored
// rooms' views, the copies a running room's views get, and what room start and end do to them.
// In other games every function here leaves the cameras alone.
#pragma once

#include <cstdint>

struct CRoom;
struct RoomView;

// Before the ROOM chunk is read: every camera goes and the default camera is made.
void Rooms_BeginCameraLoad();
// A camera from a stored view entry; its id goes into the view.
void Rooms_MakeViewCamera(RoomView* view);
// After the ROOM chunk: later cameras look for free slots from the last one loading made.
void Rooms_EndCameraLoad();
// The camera a copied view names: a room-start copy of the source's camera, -1 when that camera
// is missing; the id unchanged in a game without cameras.
int32_t Rooms_CopyViewCamera(int32_t sourceCamera, int32_t targetCamera);
// room_duplicate: the duplicate's view cameras survive room end.
void Rooms_KeepViewCameras(CRoom* room);
// Room start (after the running room was made) and room end.
void Rooms_StartCameras();
void Rooms_EndCameras(CRoom* room);
// Shut-down and tests: every camera goes.
void Rooms_FreeCameras();
