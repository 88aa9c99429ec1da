/*
 * Searches the variables of persistent instances for references to instances outside the saved
 * set, using a stack of its own instead of recursion, so deeply nested data cannot exhaust the
 * call stack. WalkInstance pushes an instance's variables and hands each value to Check, which
 * pushes the contents of arrays and structs back for the same loop. The stack holds pointers into
 * live values, so nothing may change them during a walk.
 */
#include "runner/rollback/state/Rollback_RefWalk.h"

#include <algorithm>

#include "runner/instances/Instance_Class.h"
#include "runner/rollback/state/Rollback_StateWriter.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/values/Array.h"
#include "runner/runtime/variables/Variable_Names.h"

ReferenceWalker::ReferenceWalker(const std::vector<CInstance*>& instances, tagIConsole* console) : m_console(console) {
    // Used as a set: only the keys matter, and the stored 0 is never read.
    for (const CInstance* instance : instances) m_managed.Insert(instance->id, 0);
}

void ReferenceWalker::WalkInstance(const CInstance* instance) {
    PushVariables(instance);
    // Depth first, each list in its own order: the stack holds every list reversed.
    while (!m_stack.empty()) {
        // Copied before the pop, because Check may push and so move the stack's memory under a
        // reference.
        const Item item = m_stack.back();
        m_stack.pop_back();
        Check(item);
    }
}

void ReferenceWalker::PushVariables(const ZKObjectBase* object) {
    if (object->m_members == nullptr) return;
    // Only the items added by this call are reversed; those already waiting below keep their
    // order. Members a, b, c end up as c, b, a, so a is popped first.
    const size_t first = m_stack.size();
    for (const auto& element : *object->m_members)
        if (RValue_Kind(element.v) != VALUE_UNSET) m_stack.push_back({element.v, element.k});
    std::reverse(m_stack.begin() + std::ptrdiff_t(first), m_stack.end());
}

void ReferenceWalker::Check(const Item& item) {
    const RValue& value = *item.value;
    switch (RValue_Kind(&value)) {
        case VALUE_ARRAY: {
            RefDynamicArrayOfRValue* array = value.pArray;
            if (array == nullptr || array->Length() == 0 || m_visited.Contains(array)) return;
            // Marked before its elements are pushed, so an array that contains itself is found
            // visited and dropped.
            m_visited.Insert(array, 0);
            // Elements are reported under the name of the variable that holds the array.
            for (int32_t i = array->Length() - 1; i >= 0; --i) m_stack.push_back({array->ElementAt(i), item.variableId});
            return;
        }
        case VALUE_OBJECT: {
            const ZKObjectBase* object = value.pObj;
            // Instances inside values are saved by id, so they need no check.
            if (object == nullptr || object->ObjectKind() == OBJECT_KIND_INSTANCE || m_visited.Contains(object)) return;
            m_visited.Insert(object, 0);
            PushVariables(object);
            return;
        }
        case VALUE_REF: {
            // Only the low 32 bits are compared as the id: 0x500000007 is looked up as 7.
            const int32_t id = int32_t(uint32_t(uint64_t(value.v64)));
            if (m_managed.Contains(id)) return;
            m_console->Printf("Warning! Object referenced in variable '%s' does not exist in the current room. Likely "
                              "caused by creating the object in a different room. This reference will be replaced "
                              "with 'undefined' in Rollback state.\n",
                              Variable_GetName(item.variableId));
            return;
        }
        default: return;
    }
}

void RollbackState_CheckReferences(tagIConsole* console) {
    const std::vector<CInstance*> saved = RollbackState_SavedInstances();
    // Built from all saved instances, persistent or not, so a reference to a non-persistent one
    // counts as sound. One walker serves the whole loop, so an array shared by two instances is
    // reported under the first one's variable only.
    ReferenceWalker walker(saved, console);
    for (const CInstance* instance : saved)
        if ((instance->m_instanceFlags & INSTANCE_PERSISTENT) != 0) walker.WalkInstance(instance);
}
