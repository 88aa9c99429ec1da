/*
 * Draws physics shapes for debugging, by two separate routes. PhysicsWorld_DrawDebug turns the
 * script's flags into Box2D's and lets the world call back into PhysicsDebugDraw, whose methods
 * multiply metres by factor to get pixels, so factor must be set before DebugDraw runs.
 * PhysicsObject_DrawDebug walks one body's fixtures itself with the caller's factor and sets no
 * colour, so it draws them in the one already chosen.
 */
#include "runner/graphics/Colour.h"
#include "runner/graphics/Draw_Primitives.h"
#include "runner/graphics/state/Draw_State.h"
#include "runner/physics/Physics_Internal.h"
#include "runner/runtime/kit/Script_Kit_Constants.h"

void PhysicsJoint_DrawOfBody(const b2Body* body, float factor, void (*line)(float, float, float, float));

namespace {

// A Box2D colour component of 1.0 keeps no bits in a byte: 256 wraps to 0.
void SetDebugColour(const b2Color& c) {
    // Truncates and keeps the low 8 bits: 0.5 gives 128 and 0.9 gives 230.
    auto byte = [](float v) { return int32_t(int32_t(v * 256.0f) & 0xFF); };
    Draw_SetColour(Colour_MakeRGB(byte(c.r), byte(c.g), byte(c.b)));
}

void DebugLine(float x1, float y1, float x2, float y2) { Draw_Line(x1, y1, x2, y2); }

}  // namespace

void PhysicsDebugDraw::DrawPolygon(const b2Vec2* v, int32 count, const b2Color& colour) {
    SetDebugColour(colour);
    // The modulo closes the outline: with 4 vertices the last edge runs from v[3] to v[0].
    for (int32 i = 0; i < count; ++i) {
        const b2Vec2& a = v[i];
        const b2Vec2& b = v[(i + 1) % count];
        Draw_Line(a.x * factor, a.y * factor, b.x * factor, b.y * factor);
    }
}

void PhysicsDebugDraw::DrawSolidPolygon(const b2Vec2* v, int32 count, const b2Color& colour) {
    SetDebugColour(colour);
    // A fan from v[0], which is right only for convex polygons such as Box2D's: 5 vertices give
    // triangles 0-1-2, 0-2-3 and 0-3-4, fewer than 3 give none.
    for (int32 i = 1; i + 1 < count; ++i)
        Draw_Triangle(v[0].x * factor, v[0].y * factor, v[i].x * factor, v[i].y * factor, v[i + 1].x * factor,
                      v[i + 1].y * factor, false);
}

void PhysicsDebugDraw::DrawCircle(const b2Vec2& c, float r, const b2Color& colour) {
    SetDebugColour(colour);
    Draw_Ellipse((c.x - r) * factor, (c.y - r) * factor, (c.x + r) * factor, (c.y + r) * factor, true);
}

void PhysicsDebugDraw::DrawSolidCircle(const b2Vec2& c, float r, const b2Vec2&, const b2Color& colour) {
    SetDebugColour(colour);
    Draw_Ellipse((c.x - r) * factor, (c.y - r) * factor, (c.x + r) * factor, (c.y + r) * factor, false);
}

void PhysicsDebugDraw::DrawSegment(const b2Vec2& p1, const b2Vec2& p2, const b2Color& colour) {
    SetDebugColour(colour);
    Draw_Line(p1.x * factor, p1.y * factor, p2.x * factor, p2.y * factor);
}

void PhysicsDebugDraw::DrawTransform(const b2Transform& xf) {
    const b2Vec2 p = xf.p;
    // The 0.4 is in metres; at a factor of 10 each axis is 4 pixels long.
    const b2Vec2 ex = p + 0.4f * xf.q.GetXAxis(), ey = p + 0.4f * xf.q.GetYAxis();
    Draw_SetColour(0x0000FF);
    Draw_Line(p.x * factor, p.y * factor, ex.x * factor, ex.y * factor);
    Draw_SetColour(0xFF0000);
    Draw_Line(p.x * factor, p.y * factor, ey.x * factor, ey.y * factor);
}

// Box2D draws contact points this way; the game's flags never ask for them.
void PhysicsDebugDraw::DrawPoint(const b2Vec2&, float, const b2Color&) {}

void PhysicsWorld_DrawDebug(CPhysicsWorld* w, uint32_t flags) {
    uint32 mapped = 0;
    // The script's bits (the kit's phy_debug_render_*) and Box2D's differ.
    if (flags & uint32_t(qn::phy_debug_render_shapes)) mapped |= b2Draw::e_shapeBit;
    if (flags & uint32_t(qn::phy_debug_render_joints)) mapped |= b2Draw::e_jointBit;
    if (flags & uint32_t(qn::phy_debug_render_coms)) mapped |= b2Draw::e_centerOfMassBit;
    if (flags & uint32_t(qn::phy_debug_render_aabb)) mapped |= b2Draw::e_aabbBit;
    if (flags & uint32_t(qn::phy_debug_render_collision_pairs)) mapped |= b2Draw::e_pairBit;
    // Box2D is in the middle of a step while locked, so nothing is drawn then.
    if (mapped == 0 || w->world.IsLocked()) return;
    // The inverse of the world's scale: 0.1 gives 10 pixels to the metre.
    w->drawer.factor = 1.0f / w->scale;
    w->drawer.SetFlags(mapped);
    w->world.DebugDraw();
    w->drawer.SetFlags(0);
}

void PhysicsObject_DrawDebug(const CPhysicsObject* r, float factor) {
    if (r == nullptr || r->body == nullptr) return;
    const b2Body* body = r->body;
    const b2Vec2 bp = body->GetPosition();
    const float a = body->GetAngle();
    const float c = std::cos(a), s = std::sin(a);
    // Edge and chain fixtures match neither branch and are not drawn.
    for (const b2Fixture* f = body->GetFixtureList(); f != nullptr; f = f->GetNext()) {
        const b2Shape* shape = f->GetShape();
        if (shape->GetType() == b2Shape::e_circle) {
            // The circle's own centre is left out, which holds because PhysicsFixture_SetCircle
            // puts it at the body's origin.
            const float rad = shape->m_radius;
            Draw_Ellipse((bp.x - rad) * factor, (bp.y - rad) * factor, (bp.x + rad) * factor, (bp.y + rad) * factor,
                         true);
        } else if (shape->GetType() == b2Shape::e_polygon) {
            const auto* p = static_cast<const b2PolygonShape*>(shape);
            for (int32 i = 0; i < p->m_count; ++i) {
                const b2Vec2 u = p->m_vertices[i], v = p->m_vertices[(i + 1) % p->m_count];
                // Turns each vertex by the body's angle and then adds its position: at 90 degrees
                // (1, 0) on a body at (5, 5) lands on (5, 6).
                Draw_Line((u.x * c - u.y * s + bp.x) * factor, (u.x * s + u.y * c + bp.y) * factor,
                          (v.x * c - v.y * s + bp.x) * factor, (v.x * s + v.y * c + bp.y) * factor);
            }
        }
    }
    PhysicsJoint_DrawOfBody(body, factor, DebugLine);
}
