// Builders for the parts that writer-made test games make the same way: an object with its events,
// a room holding one instance, an instances layer and an instance placed on one. A case's own description then shows
// only what it is about.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tools/datafile/DataFile_Writer.h"

inline DataFileObject ObjectWithEvents(std::string name, std::vector<DataFileEvent> events) {
    DataFileObject object;
    object.name = std::move(name);
    object.events = std::move(events);
    return object;
}

// An instance of the object at (x, y), listed by the instances layer of that name.
inline DataFileInstance Placed(const char* object, int32_t x, int32_t y, const char* layer = "Instances") {
    DataFileInstance instance;
    instance.object = object;
    instance.x = x, instance.y = y;
    instance.layer = layer;
    return instance;
}

// An instances layer of that name at that depth.
inline DataFileLayer InstancesLayer(std::string name, int32_t depth) {
    DataFileLayer layer;
    layer.name = std::move(name);
    layer.depth = depth;
    return layer;
}

// A room of the default size with nothing in it.
inline DataFileRoom EmptyRoom(std::string name) {
    DataFileRoom room;
    room.name = std::move(name);
    return room;
}

// An asset layer (sprites and sequences; effects in tests) of that name at that depth.
inline DataFileLayer AssetLayer(std::string name, int32_t depth) {
    DataFileLayer layer = InstancesLayer(std::move(name), depth);
    layer.kind = 3;
    return layer;
}

// A 640 x 480 room at 60 steps a second with an "Instances" layer; with a physics world of gravity
// (0, 10) and 0.1 metres a pixel when `world`.
inline DataFileRoom PhysicsRoom(std::string name, bool world) {
    DataFileRoom room;
    room.name = std::move(name);
    room.width = 640, room.height = 480, room.speed = 60;
    room.physics = world;
    room.gravityX = 0, room.gravityY = 10, room.pixelsToMetres = 0.1f;
    room.layers = {InstancesLayer("Instances", 0)};
    return room;
}

// A room of the default size holding one instance of the object at (x, y), on no layer.
inline DataFileRoom RoomWithOne(std::string name, std::string object, int32_t x = 0, int32_t y = 0) {
    DataFileInstance instance;
    instance.object = std::move(object);
    instance.x = x, instance.y = y;
    DataFileRoom room;
    room.name = std::move(name);
    room.instances.push_back(std::move(instance));
    return room;
}
