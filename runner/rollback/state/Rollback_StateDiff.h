// The state difference report: where two saved states disagree, for finding what in a game is
// not deterministic.
//
// The first state is the base ("base", "orig" in the lines), the second the state after a
// rollback ("rollback"). The report gives the first differing byte, then every differing field of
// every saved instance, then every differing value reached through their variables, each named
// by a path such as varMap.s.varMap.x (member x of the struct held in variable s). A value slot
// reached a second time (a shared struct, a cycle) is not compared again, and one reached on one
// side only says that the two graphs are shaped differently. The report changes nothing in the
// game: both states are read into instances of their own, which it frees at the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "runner/instances/Instance_SavedState.h"
#include "runner/runtime/support/CHashMap.h"
#include "runner/runtime/values/RValue.h"

class CInstance;
class ZKObjectBase;
class tagIConsole;

class StateDiff {
public:
    explicit StateDiff(tagIConsole* console) : m_console(console) {}
    StateDiff(const StateDiff&) = delete;
    StateDiff& operator=(const StateDiff&) = delete;

    // Writes the report of two whole blocks (frame number first).
    void Run(const uint8_t* base, size_t baseSize, const uint8_t* rollback, size_t rollbackSize);
    // Compares two values and what they hold; position is the instance's place in the block.
    void CompareValues(int32_t position, const char* objectName, const std::string& path, const RValue& base,
                       const RValue& rollback);

private:
    void CompareInstances(int32_t position, const CInstance* base, const CInstance* rollback);
    // One line per differing field of a run of the record's layout, in its order.
    void CompareFields(int32_t position, const char* objectName, std::span<const SavedFieldEntry> run,
                       const InstanceFields& base, const InstanceFields& rollback);
    // One line when the item differs, with its label.
    void CompareItem(int32_t position, const char* objectName, const char* label, SavedItem item, const uint8_t* base,
                     const uint8_t* rollback);
    void CompareVariableMaps(int32_t position, const char* objectName, const std::string& path,
                             const ZKObjectBase* base, const ZKObjectBase* rollback);
    void CompareContents(int32_t position, const char* objectName, const std::string& path, const RValue& base,
                         const RValue& rollback);
    void CompareArrays(int32_t position, const char* objectName, const std::string& path, const RValue& base,
                       const RValue& rollback);
    void CompareObjects(int32_t position, const char* objectName, const std::string& path, ZKObjectBase* base,
                        ZKObjectBase* rollback);
    void CompareBodies(int32_t position, const char* objectName, const std::string& path, ZKObjectBase* base,
                       ZKObjectBase* rollback);
    void Line(const char* format, ...) __attribute__((format(printf, 2, 3)));

    tagIConsole* m_console;
    CHashMap<const RValue*, int32_t> m_seen{256};
};
