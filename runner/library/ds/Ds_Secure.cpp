#include "runner/library/ds/Ds_Secure.h"

#include <cstring>
#include <fstream>
#include <mutex>

#include "runner/library/buffers/Buffer.h"
#include "runner/library/buffers/Buffer_Table.h"
#include "runner/library/files/File_Area.h"
#include "runner/library/ds/Function_Ds.h"
#include "runner/library/buffers/Hash_Digest.h"
#include "runner/library/json/Json_Convert.h"
#include "runner/runtime/memory/MemoryManager.h"
#include "runner/runtime/values/RValue.h"
#include "runner/runtime/values/RefString.h"

namespace {

std::mutex g_tagMutex;
std::string g_tag;           // empty until first asked for
std::string g_overrideId;    // a test's machine id
bool g_overridden = false;

std::string Sha1Hex(const std::string& salt, const std::string& id) {
    SHA1Context context;
    SHA1_Init(&context);
    SHA1_Update(&context, salt.data(), salt.size());
    SHA1_Update(&context, id.data(), id.size());
    SHA1_Final(&context);
    return SHA1_Text(&context);
}

std::string DeriveTag(const std::string& id) {
    // Two salts give two independent 40-digit halves; the id itself never appears in the file.
    return Sha1Hex("quennet secure map tag 1:", id) + Sha1Hex("quennet secure map tag 2:", id);
}

char* MapToJson(int32_t map) { return DsMap_ToJsonText(map); }
int32_t JsonToMap(const char* json) { return Json_TextToDsMap(json, -1); }

// A secured map is what a game keeps private (tokens, progress it guards): its owner alone reads it.
bool SaveFile(const char* name, const char* text) {
    return LoadSave_WriteSaveFile(name, text, int64_t(std::strlen(text)), FilePermission::OwnerOnly);
}

char* LoadFile(const char* name) {
    int32_t size = 0;
    // The block already carries a zero byte after the file's bytes.
    return reinterpret_cast<char*>(LoadSave_ReadSaveFile(name, &size));
}

double SaveBuffer(int32_t buffer, const char* text) {
    RValue value;
    RValue_InitString(&value, text);
    const int32_t result = Buffer_WriteSlow(buffer, eBuffer_String, &value);
    RValue_Free(&value);
    return result;
}

char* LoadBuffer(int32_t index) {
    IBuffer* buffer = Buffer_Get(index);
    return buffer != nullptr ? buffer->ReadString() : nullptr;
}

const char* MachineTag() { return DsSecure_MachineTag(); }

const DsSecureServices kServices = {MapToJson, JsonToMap, SaveFile, LoadFile, SaveBuffer, LoadBuffer, MachineTag};

}  // namespace

const char* DsSecure_MachineTag() {
    std::lock_guard<std::mutex> lock(g_tagMutex);
    if (g_tag.empty()) g_tag = DeriveTag(g_overridden ? g_overrideId : OS_GetMachineId());
    return g_tag.c_str();
}

void DsSecure_SetMachineIdForTest(const char* id) {
    std::lock_guard<std::mutex> lock(g_tagMutex);
    g_overridden = id != nullptr;
    g_overrideId = id != nullptr ? id : "";
    g_tag.clear();
}

void DsSecure_Install() { Ds_SetSecureServices(&kServices); }
