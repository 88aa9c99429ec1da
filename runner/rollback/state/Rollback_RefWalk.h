// The reference walk: warns about references a saved state will drop.
//
// A saved state holds only the managed instances of the running room, and the writer saves every
// reference to another instance as undefined. Persistent instances carry their variables from
// room to room, so a persistent managed instance may hold a reference into a room it has left;
// the walk finds such references, through the arrays and structs the instance holds, and names
// the variable on the console before the states drop them. It changes nothing. Each array and
// struct is walked once per check, however many instances reach it, so cycles end.
#pragma once

#include <cstdint>
#include <vector>

#include "runner/runtime/support/CHashMap.h"
#include "runner/runtime/values/RValue.h"

class CInstance;
class ZKObjectBase;
class tagIConsole;

class ReferenceWalker {
public:
    // References to the given instances are sound; references to any other instance are not.
    ReferenceWalker(const std::vector<CInstance*>& instances, tagIConsole* console);
    ReferenceWalker(const ReferenceWalker&) = delete;
    ReferenceWalker& operator=(const ReferenceWalker&) = delete;

    void WalkInstance(const CInstance* instance);

private:
    struct Item {
        const RValue* value;
        int32_t variableId;  // the name a reference found here is reported under
    };
    void PushVariables(const ZKObjectBase* object);
    void Check(const Item& item);

    CHashMap<int32_t, int32_t> m_managed{64};
    CHashMap<const ZKObjectBase*, int32_t> m_visited{64};
    std::vector<Item> m_stack;  // values still to check, the next one last
    tagIConsole* m_console;
};

// The check the session runs at a game start and after each room change in a running game: the
// instances a state would save, and every persistent one among them walked in list order.
void RollbackState_CheckReferences(tagIConsole* console);
