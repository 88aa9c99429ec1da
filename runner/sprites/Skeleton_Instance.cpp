// Skeleton records of instances: construction and copies, animations on tracks, the frame rules,
// the pose and the event bridge.
#include "runner/sprites/Skeleton_Instance.h"

#include <cmath>

#include "runner/gamedata/GameData_Header.h"
#include "runner/library/ds/Ds_Core.h"
#include "runner/library/ds/Ds_Map.h"
#include "runner/runtime/errors/Console.h"
#include "runner/sprites/Skeleton_Skin.h"
#include "runner/sprites/Skeleton_Sprite.h"
#include "runner/sprites/Sprite_Draw.h"
#include "runner/sprites/Sprite_Main.h"

namespace {

// Builds skeleton records and moves them from frame to frame. A record is made from a sprite's
// shared data or rebuilt from another record, gets its animation and skin, and is then posed as
// often as its place or frame may have changed. Setters only mark it dirty or change its tracks;
// SkeletonInstance_Pose does the stepping, applying and placing, and must run before world
// positions or bounds are read. The script queries convert between track seconds and frames with
// the rates chosen here, while the speeds and events come through one shared hook table.
constexpr float DEFAULT_SPEED = 30;

// The positive remainder of a by b (a when b <= 0).
float WrapFloat(float a, float b) {
    // Without this a zero-length animation would divide by zero in fmod and give NaN.
    if (b <= 0) return a;
    // The first fmod keeps the sign of a, so b is added and the remainder taken again: -1 by 10
    // gives -1, then 9, then 9.
    return std::fmod(std::fmod(a, b) + b, b);
}

// A missing hook, no room and a speed of 0 or less all end at the default, so this rate is above
// 0.
float RoomRate() {
    const SkeletonHooks& h = Skeleton_Hooks();
    const float room = h.roomSpeed != nullptr ? h.roomSpeed() : 0;
    return room > 0 ? room : DEFAULT_SPEED;
}

// Unlike RoomRate this passes the hook's value on unchecked, so callers that divide by the rate
// test it first.
float GameRate() {
    const SkeletonHooks& h = Skeleton_Hooks();
    return h.gameSpeed != nullptr ? h.gameSpeed() : DEFAULT_SPEED;
}

// Speed type 0 means the sprite's own speed is already in frames per second; it counts only in a
// version 2 game.
float RateR(const CSprite* sprite) {
    if (!Game_Header().version2) return RoomRate();
    if (sprite != nullptr && sprite->speedType == 0) return sprite->playbackSpeed;
    return GameRate();
}

float RateG() { return Game_Header().version2 ? GameRate() : RoomRate(); }

// Null for a missing or inert record, so the queries below need no check of their own.
const skel::TrackEntry* Track(const SkeletonInstance* r, int32_t track) {
    if (r == nullptr || r->state == nullptr) return nullptr;
    return r->state->GetCurrent(track);
}

const skel::Animation* FindAnimation(const SkeletonInstance* r, const char* name) {
    if (r == nullptr || r->skeletonData == nullptr) return nullptr;
    const skel::Animation* found = r->skeletonData->FindAnimation(name != nullptr ? name : "");
    if (found == nullptr) DebugConsole_Printf("WARNING: Could not find animation \"%s\"\n", name != nullptr ? name : "");
    return found;
}

// Events reach the instance whose skeleton is being posed, with their values in a fresh map.
void OnAnimationEvent(skel::AnimationState&, skel::StateEventKind kind, int32_t track, const skel::StateEvent* event) {
    // The listener is told of other kinds of state change too; only event keys go on to the
    // instance.
    if (kind != skel::StateEventKind::Event || event == nullptr || event->data == nullptr) return;
    ZKObjectBase* instance = Sprite_CurrentSkeletonInstance();
    if (instance == nullptr) return;
    const skel::EventKey& key = *event->key;
    // A string on the key itself wins over the default in the event's definition.
    const std::string& text = key.hasString ? key.stringValue : event->data->stringValue;
    const DsMapNamedValue values[] = {
        {"name", 0, event->data->name.c_str()},
        {"track", double(track), nullptr},
        {"integer", double(key.intValue), nullptr},
        {"float", double(key.floatValue), nullptr},
        {"string", 0, text.c_str()},
    };
    DsMap_SetEventData(DsMap_CreateWith(5, values));
    if (Skeleton_Hooks().animationEvent != nullptr) Skeleton_Hooks().animationEvent(instance);
    // The index is read back after the event, so what is destroyed is the map event_data names by
    // then; a negative index means there is none.
    const int32_t left = DsMap_GetEventData();
    if (left >= 0) {
        DsMutexGuard lock;
        DsMap_DestroyByIndex(left);
    }
    DsMap_SetEventData(-1);
}

// The order matters: the state needs its state data, the listener is in place before the first
// animation is set, and bounds exist before anyone can call Pose, which uses them unchecked.
void Init(SkeletonInstance& r, std::shared_ptr<skel::SkeletonData> data) {
    r.skeletonData = std::move(data);
    r.skeleton = std::make_unique<skel::Skeleton>(r.skeletonData);
    // Kept because Pose overwrites the root's scale: a setup scale of 0.5 posed at scale 2 gives
    // 1, not 2.
    if (skel::Bone* root = r.skeleton->RootBone()) r.xScaleFactor = root->data.scaleX, r.yScaleFactor = root->data.scaleY;
    r.stateData = std::make_unique<skel::AnimationStateData>(r.skeletonData);
    r.state = std::make_unique<skel::AnimationState>(*r.stateData);
    r.state->userData = &r;
    r.state->listener = OnAnimationEvent;
    if (!r.skeletonData->animations.empty()) SkeletonInstance_SetAnimation(&r, nullptr, true, nullptr);
    SkeletonInstance_SetSkin(&r, nullptr);
    r.bounds = std::make_unique<skel::SkeletonBounds>();
    // Bounds from the setup pose, so that the first box query finds the bounding boxes.
    r.skeleton->UpdateWorldTransform();
    r.bounds->Update(*r.skeleton, true);
}

}  // namespace

SkeletonHooks& Skeleton_Hooks() {
    static SkeletonHooks hooks;
    return hooks;
}

SkeletonInstance* SkeletonInstance_ConstructFrom(const SkeletonSprite* sprite) {
    auto* r = new SkeletonInstance;
    // Without data the record stays inert: its skeleton and state are null, and the functions here
    // return early on that.
    if (sprite != nullptr && sprite->data != nullptr) Init(*r, sprite->data);
    return r;
}

SkeletonInstance* SkeletonInstance_Construct(const CSprite* sprite) {
    if (sprite == nullptr) return nullptr;
    return SkeletonInstance_ConstructFrom(sprite->skeleton.get());
}

void SkeletonInstance_Destroy(SkeletonInstance* r) { delete r; }

// Builds a fresh record from the shared data and repeats the source's choices by name, so the two
// have separate skeletons and states. Only track 0 is carried over, and it loops whatever the
// source's entry does.
SkeletonInstance* SkeletonInstance_Copy(const SkeletonInstance& source) {
    auto* r = new SkeletonInstance;
    if (source.skeletonData == nullptr) return r;
    Init(*r, source.skeletonData);
    if (const skel::TrackEntry* entry = Track(&source, 0))
        SkeletonInstance_SetAnimation(r, entry->animation->name.c_str(), true, nullptr);
    if (source.customSkin != nullptr) {
        // Goes through the setter, since each record holds its own use of the skin object and lets
        // go of it when destroyed.
        SkeletonInstance_SetCustomSkin(r, source.customSkin);
    } else {
        const skel::Skin* skin = source.skeleton->GetSkin();
        const auto& fallback = source.skeletonData->defaultSkin;
        const std::string name = skin == nullptr ? "" : !skin->name.empty() ? skin->name : fallback != nullptr ? fallback->name : "";
        SkeletonInstance_SetSkin(r, name.c_str());
    }
    // Must come before the slots are filled: created attachments belong to no skin and are looked
    // up by name in the record. Both records share ownership of them.
    r->createdAttachments = source.createdAttachments;
    r->createdAtlases = source.createdAtlases;
    const auto& slots = source.skeleton->Slots();
    for (const skel::Slot& slot : slots)
        if (slot.attachment != nullptr)
            SkeletonInstance_SetAttachment(r, slot.data.name.c_str(), slot.attachment->name.c_str());
    // Mixes follow the animation, so setting track 0 above does not blend out of the first
    // animation with the source's mix time.
    for (const auto& [pair, seconds] : source.stateData->Mixes()) r->stateData->SetMix(pair.first, pair.second, seconds);
    r->drawCollision = source.drawCollision;
    // The copy stands apart from the source until posed where the source stands.
    r->skeleton->x = -source.skeleton->x;
    const skel::Bone* root = source.skeleton->Bones().empty() ? nullptr : &source.skeleton->Bones()[0];
    SkeletonPose pose{source.frame, source.skeleton->x, source.skeleton->y, root != nullptr ? root->scaleX : 1,
                      root != nullptr ? root->scaleY : 1, root != nullptr ? -root->rotation : 0};
    SkeletonInstance_Pose(r, pose, nullptr, nullptr);
    // The pose just made is the copy's starting point: no direction is remembered for the wrap
    // rules, and posing again at the same place counts as unchanged.
    r->direction = 0;
    r->dirty = false;
    return r;
}

bool SkeletonInstance_SetAnimationExt(SkeletonInstance* r, const char* name, int32_t track, bool loop,
                                      ZKObjectBase* instance) {
    if (r == nullptr || r->skeletonData == nullptr || r->state == nullptr || track < 0) return false;
    const skel::Animation* animation = nullptr;
    // A null name stands for the first animation, and only on track 0.
    if (name == nullptr) {
        if (track != 0 || r->skeletonData->animations.empty()) return false;
        animation = &r->skeletonData->animations[0];
    } else {
        animation = r->skeletonData->FindAnimation(name);
    }
    if (animation == nullptr) return false;
    const skel::TrackEntry* current = r->state->GetCurrent(track);
    // With no mix time between the two, the track is emptied first, so the new entry does not
    // follow the old animation directly.
    if (current != nullptr && r->stateData->GetMix(current->animation, animation) == 0) {
        r->state->SetEmptyAnimation(track, 0);
        const SkeletonHooks& h = Skeleton_Hooks();
        // At image speed 0 the frame stands still and Pose can then step by 0, so the state gets a
        // millisecond here, before the new entry is set.
        if (instance != nullptr && h.imageSpeed != nullptr && h.imageSpeed(instance) == 0) r->state->Update(0.001f);
    }
    const skel::TrackEntry* entry = r->state->SetAnimation(track, animation, loop);
    // Higher tracks play over track 0 and leave the frame and currentAnimation alone, as Pose
    // measures its steps by track 0.
    if (track > 0) return false;
    r->currentAnimation = animation;
    // No blend: the frame restarts at 0, and dirty makes the next pose apply the animation even if
    // it is also at frame 0. With a blend the frame is kept, so the next step stays a small one.
    if (entry->mixDuration == 0) {
        r->frame = 0;
        r->dirty = true;
        return false;
    }
    return true;
}

bool SkeletonInstance_SetAnimation(SkeletonInstance* r, const char* name, bool loop, ZKObjectBase* instance) {
    return SkeletonInstance_SetAnimationExt(r, name, 0, loop, instance);
}

void SkeletonInstance_SetMix(SkeletonInstance* r, const char* from, const char* to, float seconds) {
    if (r == nullptr || r->stateData == nullptr || from == nullptr || to == nullptr) return;
    r->stateData->SetMix(from, to, seconds);
}

void SkeletonInstance_ClearTrack(SkeletonInstance* r, int32_t track) {
    // A track number beyond those the state has is ignored.
    if (r != nullptr && r->state != nullptr && track >= 0 && track < r->state->TrackCount()) r->state->ClearTrack(track);
}

std::string SkeletonInstance_GetAnimationName(const SkeletonInstance* r, int32_t track) {
    const skel::TrackEntry* entry = Track(r, track);
    return entry != nullptr ? entry->animation->name : "";
}

// Not rounded: 1.53 seconds at 30 gives 45.9. An empty track gives 0, which Pose takes as having
// no frames to step through.
float SkeletonInstance_GetFrameCount(const SkeletonInstance* r, const CSprite* sprite, int32_t track) {
    const skel::TrackEntry* entry = Track(r, track);
    return entry != nullptr ? RateR(sprite) * entry->animation->duration : 0;
}

float SkeletonInstance_GetFrame(const SkeletonInstance* r, int32_t track) {
    const skel::TrackEntry* entry = Track(r, track);
    // Script frames use whole rates: 29.97 counts as 29, and a rate below 1 becomes 0 and is
    // refused before it can divide.
    const float g = std::trunc(RateG());
    if (entry == nullptr || g <= 0) return 0;
    // Track time can run past the end of a loop: 2.5 seconds of a 2 second animation at 30 is 75
    // wrapped by 60, frame 15.
    return WrapFloat(g * entry->trackTime, g * entry->animation->duration);
}

void SkeletonInstance_SetFrame(SkeletonInstance* r, int32_t track, float frame) {
    const float g = std::trunc(RateG());
    auto* entry = const_cast<skel::TrackEntry*>(Track(r, track));
    if (entry == nullptr || g <= 0) return;
    entry->trackTime = WrapFloat(frame, g * entry->animation->duration) / g;
    // Events between the old and the new time are jumped over, not raised.
    entry->lastTime = entry->trackTime;
    // The posed frame may be the same as before, and Pose would then skip applying the new time.
    r->dirty = true;
}

// A looping entry never finishes, however far its time has run.
bool SkeletonInstance_IsFinished(const SkeletonInstance* r, int32_t track) {
    const skel::TrackEntry* entry = Track(r, track);
    return entry != nullptr && !entry->loop && entry->trackTime >= entry->animation->duration;
}

bool SkeletonInstance_IsLooping(const SkeletonInstance* r, int32_t track) {
    const skel::TrackEntry* entry = Track(r, track);
    return entry != nullptr && entry->loop;
}

float SkeletonInstance_GetDuration(const SkeletonInstance* r, const char* name) {
    const skel::Animation* a = FindAnimation(r, name);
    return a != nullptr ? a->duration : 0;
}

int32_t SkeletonInstance_GetFrames(const SkeletonInstance* r, const char* name) {
    const skel::Animation* a = FindAnimation(r, name);
    // Rounded to the nearest frame, unlike the frame count: 1.53 seconds at 30 is 45.9, so 46.
    return a != nullptr ? int32_t(std::trunc(std::trunc(RateG()) * a->duration + 0.5f)) : 0;
}

bool SkeletonInstance_GetEventFrames(const SkeletonInstance* r, const char* animation, const char* event,
                                     std::vector<float>* frames) {
    // Cleared before any check, so a failed call leaves an empty list and not the caller's old
    // values.
    frames->clear();
    const skel::Animation* a = FindAnimation(r, animation);
    if (a == nullptr) return false;
    if (a->timelines.empty()) {
        DebugConsole_Printf("WARNING: Animation \"%s\" has no timelines\n", animation);
        return false;
    }
    const skel::Timeline* events = a->EventTimeline();
    if (events == nullptr) {
        DebugConsole_Printf("WARNING: Could not find any events in animation \"%s\"\n", animation);
        return false;
    }
    const std::string wanted = event != nullptr ? event : "";
    const float g = RateG();
    for (const skel::EventKey& key : events->events)
        if (r->skeletonData->events[size_t(key.event)].name == wanted) frames->push_back(g * key.time);
    if (frames->empty()) {
        DebugConsole_Printf("WARNING: Could not find event with name \"%s\" in animation \"%s\"\n", wanted.c_str(), animation);
        return false;
    }
    return true;
}

void SkeletonInstance_Pose(SkeletonInstance* r, const SkeletonPose& pose, ZKObjectBase* instance, const CSprite* sprite) {
    if (r == nullptr || r->skeleton == nullptr) return;
    skel::SetYDown(true);
    skel::Skeleton& s = *r->skeleton;
    skel::Bone* root = s.RootBone();
    if (root == nullptr) return;
    const float px = pose.xScale * r->xScaleFactor, py = pose.yScale * r->yScaleFactor;
    const float signX = px < 0 ? -1.0f : 1.0f, signY = py < 0 ? -1.0f : 1.0f;
    const float angle = (px < 0) != (py < 0) ? -pose.angle : pose.angle;
    const bool unchanged = !r->dirty && pose.frame == r->frame && pose.x == s.x && pose.y == s.y &&
                           std::fabs(px) == root->scaleX && std::fabs(py) == root->scaleY && signX == s.scaleX &&
                           signY == s.scaleY && angle == root->rotation;
    if (unchanged && instance == nullptr) return;
    if (!unchanged) {
        if (sprite == nullptr && instance != nullptr && Skeleton_Hooks().instanceSprite != nullptr)
            sprite = Skeleton_Hooks().instanceSprite(instance);
        const float n = SkeletonInstance_GetFrameCount(r, sprite, 0);
        if (n > 0) {
            float now = WrapFloat(pose.frame, n), old = WrapFloat(r->frame, n);
            if (r->dirty || now != old) {
                int32_t d = 0;
                if (!(std::fabs(now - old) >= n / 2 || now == old)) d = now > old ? 1 : -1;
                const int32_t previous = r->direction;
                if (previous < 0 && old < now) old += n;
                if (previous > 0 && old > now) now += n;
                if (old - now >= n - 1) now += n;
                r->direction = d;
                const float duration = r->currentAnimation != nullptr ? r->currentAnimation->duration : 0;
                r->state->Update((now - old) / n * duration);
            }
        } else if (r->dirty) {
            r->state->Update(1);
        }
        r->state->Apply(s);
        r->frame = pose.frame;
        s.x = pose.x, s.y = pose.y, s.scaleX = signX, s.scaleY = signY;
        root->scaleX = std::fabs(px), root->scaleY = std::fabs(py), root->rotation = angle;
        r->dirty = false;
    }
    if (instance != nullptr && Skeleton_Hooks().animationUpdate != nullptr) Skeleton_Hooks().animationUpdate(instance);
    s.UpdateWorldTransform();
    r->bounds->Update(s, true);
}

int32_t SkeletonSprite_FrameCount(const CSprite* sprite) {
    if (sprite == nullptr || sprite->skeleton == nullptr || sprite->skeleton->data == nullptr) return 1;
    std::unique_ptr<SkeletonInstance> r(SkeletonInstance_Construct(sprite));
    return int32_t(std::trunc(SkeletonInstance_GetFrameCount(r.get(), sprite, 0)));
}
