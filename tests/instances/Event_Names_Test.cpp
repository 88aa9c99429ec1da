/*
 * Checks the lookups that turn event numbers into readable names. The first test drives
 * Event_GetName with pairs of kind and sub-number, since the kind decides how the sub-number is
 * read: as an alarm number, an object index, a key code or a mouse code. The second calls the
 * lookups for keys, mouse, other and async events directly, at the ends of their ranges and just
 * past them. Object names are shared state, so the first test clears them before and after its
 * cases.
 */
#include <gtest/gtest.h>

#include <string>

#include "runner/instances/events/Event_Names.h"
#include "runner/instances/objects/Object_Names.h"

namespace {

struct NameCase {
    int kind;
    int sub;
    const char* name;
};

TEST(EventNames, EveryKindHasItsName) {
    Object_ClearNames();
    // Collision events read their sub-number as an object index: 7 finds this name, 99 has none
    // and gives <undefined>.
    Object_SetName(7, "obj_truck");
    const NameCase cases[] = {
        {0, 0, "Create Event"},
        {1, 0, "Destroy Event"},
        {2, 4, "Alarm Event for alarm 4"},
        {3, 1, " Step Event1"},
        {4, 7, "Collision Event with obj_truck"},
        {4, 99, "Collision Event with <undefined>"},
        {5, 65, "Keyboard Event for A-key Key"},
        {5, 300, "Keyboard Event for <unknown> Key"},
        {6, 10, "Mouse Event for Mouse Enter"},
        {6, 38, "Mouse Event for Joystick 2 Button 3"},
        {7, 62, "Async Event: HTTP"},
        {7, 59, "Other Event: <unknown>"},
        {7, 12, "Other Event: User Defined 2"},
        {8, 0, "Draw Event"},
        {9, 112, "Key Press Event for F1 Key"},
        {10, 98, "Key Release Event for Keypad-2 Key"},
        {14, 0, "PreCreate Event"},
        {12, 0, "<Unknown Event>"},
        {-1, 0, "<Unknown Event>"},
    };
    // The std::string makes EXPECT_EQ compare characters; two char pointers would be compared by
    // address.
    for (const NameCase& c : cases) EXPECT_EQ(std::string(Event_GetName(c.kind, c.sub)), c.name) << c.kind << "," << c.sub;
    Object_ClearNames();
}

TEST(EventNames, SubKindNamesAndTheirUnknowns) {
    EXPECT_STREQ(Key_GetName(112), "F1");
    EXPECT_STREQ(Key_GetName(98), "Keypad-2");
    EXPECT_STREQ(Key_GetName(48), "0-key");
    EXPECT_STREQ(Key_GetName(107), "Keypad +");
    EXPECT_STREQ(Key_GetName(20), "<unknown>");
    EXPECT_STREQ(Key_GetName(-1), "<unknown>");
    EXPECT_STREQ(MouseEvent_GetName(16), "Joystick 1 Left");
    EXPECT_STREQ(MouseEvent_GetName(21), "Joystick 1 Button 1");
    EXPECT_STREQ(MouseEvent_GetName(28), "Joystick 1 Button 8");
    EXPECT_STREQ(MouseEvent_GetName(20), "<unknown>");
    EXPECT_STREQ(MouseEvent_GetName(58), "Glob Middle Released");
    EXPECT_STREQ(MouseEvent_GetName(61), "Mouse Wheel Down");
    EXPECT_STREQ(MouseEvent_GetName(62), "<unknown>");
    // User Defined events count from 10, so 12 is number 2 and 25 is number 15, the last one.
    EXPECT_STREQ(OtherEvent_GetName(25), "User Defined 15");
    EXPECT_STREQ(OtherEvent_GetName(26), "<unknown>");
    EXPECT_STREQ(OtherEvent_GetName(47), "Outside View 7");
    EXPECT_STREQ(OtherEvent_GetName(50), "Boundary View 0");
    EXPECT_STREQ(OtherEvent_GetName(58), "Animation Update");
    EXPECT_STREQ(AsyncEvent_GetName(75), "System Event");
    EXPECT_STREQ(AsyncEvent_GetName(64), "<unknown>");
}

}  // namespace
