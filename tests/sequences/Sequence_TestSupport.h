// Sequences in tests: the script-object fixture with the sequence and curve tables emptied after
// each test, property reads and writes through the script view, and the SEQN chunk of a
// writer-made data file loaded as the runner loads it.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "runner/runtime/objects/Property_Object.h"
#include "runner/runtime/values/Array.h"
#include "runner/runtime/values/Array_Access.h"
#include "runner/runtime/variables/Variable_Names.h"
#include "runner/sequences/Sequence_Manager.h"
#include "tests/runtime/Script_Object_TestSupport.h"
#include "tools/datafile/DataFile_Chunks.h"
#include "tools/datafile/DataFile_Writer.h"
#include "tests/runtime/Property_TestSupport.h"

class SequenceFixture : public ScriptObjectTest {
protected:
    void TearDown() override {
        SequenceSystem_Shutdown();
        ScriptObjectTest::TearDown();
    }

    static ZKObjectBase* SeqPropertyOf(ZKObjectBase* o, const char* name) {
        // A keyframe store keeps its accessor as an own member; the classes on their prototype.
        if (const RValue* own = o->FindOwnSlot(Variable_FindId(o, name)); own != nullptr) return own->pObj;
        return PrototypePropertyOf(o, name);
    }
    static RValue Read(ZKObjectBase* o, const char* name, int64_t index = PROPERTY_INDEX_WHOLE) {
        return ReadProperty(SeqPropertyOf(o, name), o, index);
    }
    static double ReadReal(ZKObjectBase* o, const char* name) {
        RValue r = Read(o, name);
        const double v = RValue_ToReal(&r);
        RValue_Free(&r);
        return v;
    }
    static std::string ReadText(ZKObjectBase* o, const char* name) {
        RValue r = Read(o, name);
        std::string text = TextForm(r);
        RValue_Free(&r);
        return text;
    }
    // The objects of a list property, in the order it reads.
    static std::vector<ZKObjectBase*> ReadList(ZKObjectBase* o, const char* name) {
        RValue r = Read(o, name);
        std::vector<ZKObjectBase*> list;
        if (RValue_Kind(&r) == VALUE_ARRAY && r.pArray != nullptr)
            for (int32_t i = 0; i < r.pArray->length; ++i) list.push_back(r.pArray->elements[i].pObj);
        RValue_Free(&r);
        return list;
    }
    static void Write(ZKObjectBase* o, const char* name, const RValue& v, int32_t index = int32_t(PROPERTY_INDEX_WHOLE)) {
        Property_CallSetter(SeqPropertyOf(o, name), o, index, &v);
    }
    static RValue ObjectArray(const std::vector<ZKObjectBase*>& objects) { return ObjectArrayValue(objects); }

    // The file image of the description and where its SEQN chunk's body lies.
    struct SeqnImage {
        std::vector<uint8_t> bytes;
        size_t body = 0;
        uint32_t length = 0;
    };
    static SeqnImage WriteImage(const DataFileDesc& d) {
        SeqnImage image;
        std::string error;
        image.bytes = DataFile_Write(d, &error);
        EXPECT_TRUE(error.empty()) << error;
        if (const std::optional<DataFileChunkAt> seqn = DataFile_FindChunk(image.bytes, "SEQN")) {
            image.body = seqn->data;
            image.length = seqn->length;
        }
        EXPECT_NE(image.body, 0u) << "no SEQN chunk";
        return image;
    }
    static bool Load(const SeqnImage& image) {
        return Sequences_LoadChunk(image.bytes.data() + image.body, image.length, image.bytes.data(), image.bytes.size());
    }
    // What the console writes between the two (it writes to standard output).
    static void StartCapture() { ::testing::internal::CaptureStdout(); }
    static std::string StopCapture() {
        fflush(stdout);
        return ::testing::internal::GetCapturedStdout();
    }
    static DataFileDesc Manifest(const std::string& text) {
        DataFileDesc d;
        std::string error;
        EXPECT_TRUE(DataFile_ParseManifest(text, &d, &error)) << error;
        d.gameName = "seq_test";
        return d;
    }
};
