// Code entries: every piece of game code the data file names (a script's body, an object's event,
// room and instance creation code, a timeline moment) is a CCode, bound to the compiled function
// of the same index in the compiled code table (Code_Link.h), or, when there is no such function
// and the data file carries bytecode for the index (Code_Bytecode.h), to a VMBuffer of that
// bytecode, which the interpreter runs.
//
// An entry named "qnl_Script..." or "qnl_GlobalScript..." runs with the script convention (self,
// other, result, argument count, arguments); every other entry with the event convention (self,
// other). The rule is Script_CodeEntryRunsAsScript, which the kit's linker follows as well. Main
// thread only.
#pragma once

#include <cstdint>

#include "runner/runtime/code/Code_Link.h"
#include "runner/runtime/values/RValue.h"
#include "runner/runtime/vm/VM_Buffer.h"

class VMBuffer;
class ZKObjectBase;

enum CodeEntryKind : int32_t {
    CODE_KIND_CODE = 1,
    CODE_KIND_CODE_ALT = 2,  // made with the creator flag set
    CODE_KIND_CONSTANT = 3,  // yields m_constant
};

class CCode {
public:
    // Binds the entry to row index of the compiled code table (bit 31 of index is a flag and is
    // removed); without such a row the entry has no name and runs nothing. The entry joins the
    // global list of entries.
    CCode(int32_t index, bool creatorFlag);
    // Leaves the global list unless detached.
    virtual ~CCode();
    CCode(const CCode&) = delete;
    CCode& operator=(const CCode&) = delete;

    // The entry's function statics: made on first request (Code_CreateStaticStruct), the same
    // object afterwards.
    ZKObjectBase* GetStaticStruct();
    bool IsScript() const { return m_isScript != 0; }
    // True for an entry the interpreter runs.
    bool HasBytecode() const { return m_byteCode != nullptr && m_byteCode->m_size > 0; }
    // Bit 31 of the index it was made with: the entry is a constructor.
    bool IsConstructor() const { return (m_flags & CODE_FLAG_CONSTRUCTOR) != 0; }

    CCode* m_next = nullptr;  // the global list of entries
    int32_t m_kind = CODE_KIND_CODE;
    int32_t m_reserved = 1;
    const char* m_codeText = "";
    RValue m_constant = RValue_MakeUnset();  // what a constant entry yields
    const char* m_codeTextCopy = "";
    const char* m_name = nullptr;  // the compiled function's name (not owned); null without a row
    int32_t m_index = 0;
    const CompiledCodeRow* m_compiledRow = nullptr;
    bool m_detached = false;
    int32_t m_isScript = 0;
    ZKObjectBase* m_staticStruct = nullptr;

    // ---- bytecode (null and zero for compiled entries) ----
    VMBuffer* m_byteCode = nullptr;
    // The line pairs of the debug information: word count, then (offset, position) pairs.
    const uint32_t* m_debugInfo = nullptr;
    int32_t m_offset = 0;     // where the entry starts in its code block
    int32_t m_locals = 0;     // local variable count
    int32_t m_arguments = 0;  // declared argument count
    // The top 3 bits of the argument word (Code_Bytecode.h), plus CODE_FLAG_CONSTRUCTOR.
    int32_t m_flags = 0;

    static constexpr int32_t CODE_FLAG_CONSTRUCTOR = INT32_MIN;

private:
    void BindBytecode(int32_t index);
};

// ---- the code table ----

// Appends a slot holding a new entry for row index (null for index -1) and answers the slot's
// position. The table grows by half; its first size is the compiled code's entry count.
int32_t Code_AddEntry(int32_t index, bool creatorFlag);
// The entry at a position; null outside the table.
CCode* Code_GetEntry(int32_t position);
int32_t Code_EntryCount();
// The global list of every entry made (newest first) and its length.
CCode* Code_FirstEntry();
int32_t Code_ListCount();
// Game end: deletes every entry of the table and frees the table.
void Code_FreeEntries();

// ---- running ----

// Runs the entry (nothing under -oldexec or for a null entry): a compiled script with self,
// other, result and no arguments, a compiled event with self and other; a constant entry assigns
// its constant to result. Clears the suppressed-error flag first. Answers true. result may be null
// for code that gives nothing. argument is the interpreter's; compiled code ignores it.
bool Code_Execute(ZKObjectBase* self, ZKObjectBase* other, CCode* code, RValue* result, int32_t argument = 0);
// What rooms, instances and prepared scripts use to run creation and global code.
bool Code_ExecuteReportingError(ZKObjectBase* self, ZKObjectBase* other, CCode* code, RValue* result,
                                int32_t argument = 0);
// What script calls use.
bool Code_ExecuteOrErrorString(ZKObjectBase* self, ZKObjectBase* other, CCode* code, RValue* result,
                               int32_t argument = 0);

// A new static struct (class name "[[Method]]", a native toString), kept alive by the object
// container.
ZKObjectBase* Code_CreateStaticStruct();

// The game-end step of the code module; it has nothing to do.
void Code_ShutdownStub();

// The size in bytes of the inline operand of a byte-code instruction word: for a word with bit 30
// set, by the type in bits 16-19: 8 for types 0 and 3, 4 for types 1, 2, 4, 5, 6 and 7, else 0.
// The instruction takes 4 bytes plus that.
int32_t Code_InstructionSize(uint32_t instruction);
