/*
 * Checks maps both through the ds_map builtins, called by name with the handle as first argument,
 * and directly on a CDS_Map taken from DsMap_Table or built locally. Two orders run through the
 * tests: the bucket walk of First and Next, which FindNext has to agree with, and the walk in
 * insertion order. Where single examples prove little, seeded random keys and operations are
 * compared with a slower reference or a plain model.
 */
#include <random>

#include "runner/library/ds/Ds_Map.h"
#include "tests/library/Ds_TestSupport.h"

namespace ds_map_test {

namespace {
class DsMaps : public DsFixture {
protected:
    // A one-letter-or-more key whose hash falls in the bucket of an 8-bucket map.
    std::string KeyInBucket(uint32_t bucket, int skip) {
        // The search has no upper bound and ends once enough matching keys were found. The bucket
        // is tested first, so skip counts down on matches alone: (3, 0) answers the first key of
        // bucket 3 and (3, 1) the second, two different keys that collide.
        for (int i = 0;; ++i) {
            std::string key = "k" + std::to_string(i);
            RValue v = S(key.c_str());
            if ((DsMap_HashKey(&v) & 7) == bucket && skip-- == 0) return key;
        }
    }
    // What FindNext answers by its definition: a walk from the start.
    static const RValue* ReferenceNext(const CDS_Map& map, const RValue* key) {
        // The first node that compares equal decides, even if later ones are equal too. A last key
        // and a key that is not stored both give nullptr. The answer points into the node, so
        // callers can compare identity and not just value.
        for (const CDS_Map::Node* n = map.First(); n != nullptr; n = map.Next(n)) {
            if (Ds_Compare(key, &n->key) == 0) {
                const CDS_Map::Node* next = map.Next(n);
                return next != nullptr ? &next->key : nullptr;
            }
        }
        return nullptr;
    }
};
}  // namespace

TEST_F(DsMaps, AddKeepsReplaceOverwrites) {
    const int32_t m = Handle(Call("ds_map_create"));
    EXPECT_EQ(Call("ds_map_add", {R(m), S("a"), R(1)}).val, 1);
    EXPECT_EQ(Call("ds_map_add", {R(m), S("a"), R(2)}).val, 0);
    EXPECT_EQ(Call("ds_map_find_value", {R(m), S("a")}).val, 1);
    // Replace inserts a missing key and answers 0; the answer 1 means that a stored value was
    // overwritten. So both a and b exist when the size is read.
    EXPECT_EQ(Call("ds_map_replace", {R(m), S("b"), R(3)}).val, 0);
    EXPECT_EQ(Call("ds_map_replace", {R(m), S("a"), R(4)}).val, 1);
    EXPECT_EQ(Call("ds_map_find_value", {R(m), S("a")}).val, 4);
    EXPECT_EQ(Call("ds_map_size", {R(m)}).val, 2);
    Call("ds_map_delete", {R(m), S("a")});
    EXPECT_EQ(Call("ds_map_exists", {R(m), S("a")}).val, 0);
    EXPECT_EQ(Call("ds_map_find_value", {R(m), S("a")}).kind, VALUE_UNDEFINED);
}

TEST_F(DsMaps, NumericKindsShareKeysButBitPatternsDoNot) {
    const int32_t m = Handle(Call("ds_map_create"));
    Call("ds_map_set", {R(m), R(1), S("real")});
    Call("ds_map_set", {R(m), RValue_MakeBool(true), S("bool")});
    Call("ds_map_set", {R(m), RValue_MakeInt32(5), S("five")});
    EXPECT_EQ(Call("ds_map_size", {R(m)}).val, 2);
    // Which of the two entries comes first depends on their hashes, so the bool may be at either
    // end.
    EXPECT_EQ(DsMap_Table().Get(m)->FindFirst()->kind == VALUE_BOOL || DsMap_Table().Get(m)->FindLast()->kind == VALUE_BOOL, true)
        << "the stored key becomes the bool";
    EXPECT_EQ(Text(Call("ds_map_find_value", {R(m), RValue_MakeInt64(5)})), "five");
    EXPECT_EQ(Text(Call("ds_map_find_value", {R(m), R(5)})), "five");
    // These four are new keys, taking the size from 2 to 6: 0.1 and 0.1 + 1e-12 differ in their
    // bits, and so do 0.0 and -0.0, though == calls those equal.
    Call("ds_map_add", {R(m), R(0.1), R(1)});
    Call("ds_map_add", {R(m), R(0.1 + 1e-12), R(2)});
    Call("ds_map_add", {R(m), R(0.0), R(3)});
    Call("ds_map_add", {R(m), R(-0.0), R(4)});
    EXPECT_EQ(Call("ds_map_size", {R(m)}).val, 6);
}

TEST_F(DsMaps, IterateInBucketOrderThenInsertionOrder) {
    const int32_t m = Handle(Call("ds_map_create", {R(8)}));
    // a is added first but lies in bucket 7, while b and c share bucket 3 in that order, so the
    // walk answers b, c, a.
    const std::string a = KeyInBucket(7, 0), b = KeyInBucket(3, 0), c = KeyInBucket(3, 1);
    for (const std::string& key : {a, b, c}) Call("ds_map_add", {R(m), S(key.c_str()), R(0)});
    EXPECT_EQ(Text(Call("ds_map_find_first", {R(m)})), b);
    EXPECT_EQ(Text(Call("ds_map_find_next", {R(m), S(b.c_str())})), c);
    EXPECT_EQ(Text(Call("ds_map_find_next", {R(m), S(c.c_str())})), a);
    EXPECT_EQ(Call("ds_map_find_next", {R(m), S(a.c_str())}).kind, VALUE_UNDEFINED);
    EXPECT_EQ(Call("ds_map_find_previous", {R(m), S(b.c_str())}).kind, VALUE_UNDEFINED);
    EXPECT_EQ(Text(Call("ds_map_find_previous", {R(m), S(a.c_str())})), c);
    EXPECT_EQ(Text(Call("ds_map_find_last", {R(m)})), a);
}

// FindNext answers from the index where that is exact; a model with keys of every kind that
// compare equal across hashes (numbers, numeric strings, near reals) must agree with the walk.
TEST_F(DsMaps, FindNextAgreesWithTheWalkForEveryKindOfKey) {
    std::mt19937 random(7);
    const char* texts[] = {"5", "5.7", "1e1", "true", "false", "4294967301", "w1", "w2", "", "nan",
                           "Infinity", "INF", "-inf", "TRUE", "n", "t", " 7", "i9"};
    auto pickKey = [&]() -> RValue {
        // The small ranges make equal keys of different kinds frequent: 5 can come as a real, an
        // int32, an int64 or the text "5".
        switch (random() % 9) {
            case 0: return R(double(random() % 10));
            case 1: return R(double(random() % 10) + 1e-12);
            case 2: return RValue_MakeInt32(int32_t(random() % 10));
            case 3: return RValue_MakeInt64(int64_t(random() % 10));
            case 4: return S(texts[random() % std::size(texts)]);
            case 5: return RValue_MakeBool(random() % 2 != 0);
            case 6: return RValue_MakeUndefined();
            case 7: return R(double(random() % 10) + 0.3);
            default: return S(("w" + std::to_string(random() % 10)).c_str());
        }
    };
    for (int round = 0; round < 300; ++round) {
        // Every fourth round widens the precision to 0.5, so that keys such as 3 and 3.3, only 0.3
        // apart, compare equal although their bits differ.
        Ds_SetPrecision(round % 4 == 3 ? 0.5 : 1e-08);
        CDS_Map map(16);
        std::vector<RValue> keys;
        for (int i = 0; i < 30; ++i) {
            keys.push_back(pickKey());
            map.Add(&keys.back(), &keys.back());
        }
        for (int i = 0; i < 10; ++i) keys.push_back(pickKey());  // keys that may not be stored
        for (int pass = 0; pass < 2; ++pass) {
            for (const RValue& key : keys) {
                // Pointers are compared, so among several equal keys FindNext must answer the one
                // in the same node as the walk.
                EXPECT_EQ(map.FindNext(&key), ReferenceNext(map, &key)) << "round " << round << " kind " << key.kind;
            }
            // round % 30 stays within the keys that were added and leaves out the 10 extra ones.
            // The deleted key remains in keys, so the second pass asks for it again.
            map.Delete(&keys[size_t(round % 30)]);  // the second pass sees a changed map
        }
    }
}

TEST_F(DsMaps, ALargeMapStepsThroughEveryKeyOnce) {
    const int32_t m = Handle(Call("ds_map_create"));
    for (int i = 0; i < 100000; ++i) Call("ds_map_add", {R(m), S(("key" + std::to_string(i)).c_str()), R(i)});
    CDS_Map* map = DsMap_Table().Get(m);
    int32_t steps = 0;
    // Each step looks its key up afresh. Walking from the start each time would visit about 100000
    // * 100000 / 2 = 5 billion nodes, and a step that answered an earlier key would keep the loop
    // from ending.
    for (const RValue* key = map->FindFirst(); key != nullptr; key = map->FindNext(key)) ++steps;
    EXPECT_EQ(steps, 100000);
    EXPECT_EQ(Call("ds_map_find_value", {R(m), S("key77777")}).val, 77777);
}

TEST_F(DsMaps, SetRefusesKeysOfVectorAndNullKinds) {
    const int32_t m = Handle(Call("ds_map_create"));
    EXPECT_EQ(ReportedBy([&] { Call("ds_map_set", {R(m), RValue_MakeNull(), R(1)}); }), "Illegal key type for ds_map");
    RValue previous = Call("ds_map_set_post", {R(m), S("k"), R(1)});
    EXPECT_EQ(previous.val, 1) << "a new key answers the new value";
    // Both answers are 1 for different reasons: the first call had no old value to give, while
    // this one is passed 2 and answers the 1 that was there.
    previous = Call("ds_map_set_post", {R(m), S("k"), R(2)});
    EXPECT_EQ(previous.val, 1);
}

TEST_F(DsMaps, ChildBuiltinsCheckTheirHandles) {
    const int32_t m = Handle(Call("ds_map_create"));
    const int32_t l = Handle(Call("ds_list_create"));
    // The list exists, yet add refuses its handle as an int32. Replace accepts the same value, and
    // the add further down succeeds with the handle as a real.
    EXPECT_EQ(ReportedBy([&] { Call("ds_map_add_list", {R(m), S("l"), RValue_MakeInt32(l)}); }), "Invalid list index for value");
    EXPECT_EQ(ReportedBy([&] { Call("ds_map_replace_list", {R(m), S("l"), RValue_MakeInt32(l)}); }), "");
    EXPECT_TRUE(Call("ds_map_is_list", {R(m), S("l")}).val);
    EXPECT_EQ(ReportedBy([&] { Call("ds_map_replace_map", {R(m), S("m"), R(m)}); }), "Unable to use same map for replace");
    EXPECT_EQ(ReportedBy([&] { Call("ds_map_replace_map", {R(m), S("m"), R(5)}); }), "Invalid map index for value");
    EXPECT_EQ(ReportedBy([&] { Call("ds_map_add_map", {R(m), S("m"), R(5)}); }), "Invalid map index for value");
    // Deleting the key drops the entry but not the list it marked, and the clear that follows no
    // longer has an entry through which to free it.
    Call("ds_map_delete", {R(m), S("l")});
    Call("ds_map_clear", {R(m)});
    EXPECT_EQ(Call("ds_exists", {R(l), R(2)}).val, 1) << "a deleted key's child stays";
    // Marked again, the list is still an entry when its map is destroyed, and so it goes too.
    Call("ds_map_add_list", {R(m), S("l"), R(l)});
    Call("ds_map_destroy", {R(m)});
    EXPECT_EQ(Call("ds_exists", {R(l), R(2)}).val, 0);
}

TEST_F(DsMaps, KeysToArrayAppendsToAGivenArray) {
    const int32_t m = Handle(Call("ds_map_create"));
    // An empty map answers undefined, not an empty array, so check the kind before reading pArray.
    EXPECT_EQ(Call("ds_map_keys_to_array", {R(m)}).kind, VALUE_UNDEFINED);
    for (const char* key : {"a", "b", "c"}) Call("ds_map_add", {R(m), S(key), R(1)});
    const RValue fresh = Call("ds_map_keys_to_array", {R(m)});
    ASSERT_EQ(fresh.kind, VALUE_ARRAY);
    EXPECT_EQ(fresh.pArray->length, 3);
    HeldValue two;
    // Writing element 1 makes this an array of length 2; the map's three values are appended to
    // it, giving 2 + 3 = 5.
    RValue_ArrayElementForWrite(&two.value, 1);
    const RValue grown = Call("ds_map_values_to_array", {R(m), two.value});
    ASSERT_EQ(grown.kind, VALUE_ARRAY);
    EXPECT_EQ(grown.pArray->length, 5);
    EXPECT_EQ(ReportedBy([&] { Call("ds_map_keys_to_array", {R(m), R(3)}); }), "expected array got number\n");
}

TEST_F(DsMaps, DestroyedMapsReportAndSetPreStillAnswers) {
    const int32_t m = Handle(Call("ds_map_create"));
    Call("ds_map_destroy", {R(m)});
    // The builtins differ on a destroyed map: size reports, set_pre still answers the value it was
    // given, and a second destroy stays silent.
    EXPECT_EQ(ReportedBy([&] { Call("ds_map_size", {R(m)}); }), "Data structure with index does not exist.");
    EXPECT_EQ(CallSuppressed("ds_map_size", {R(m)}).kind, VALUE_UNDEFINED);
    EXPECT_EQ(CallSuppressed("ds_map_set_pre", {R(m), S("k"), R(8)}).val, 8);
    EXPECT_EQ(ReportedBy([&] { Call("ds_map_destroy", {R(m)}); }), "");
}

// The insertion-order walk answers keys as added whatever their buckets, skips deleted keys, and
// leaves the script walk in bucket order.
TEST_F(DsMaps, InsertionOrderWalkIsIndependentOfBuckets) {
    const int32_t m = Handle(Call("ds_map_create", {R(8)}));
    const std::string a = KeyInBucket(7, 0), b = KeyInBucket(3, 0), c = KeyInBucket(3, 1), d = KeyInBucket(0, 0);
    // The buckets are 7, 3, 3 and 0. Once c is deleted, insertion order gives a, b, d, while the
    // script walk begins with d from bucket 0.
    for (const std::string& key : {a, b, c, d}) Call("ds_map_add", {R(m), S(key.c_str()), R(0)});
    Call("ds_map_delete", {R(m), S(c.c_str())});
    Call("ds_map_replace", {R(m), S(a.c_str()), R(5)});  // a replaced value keeps its place
    std::vector<std::string> walked;
    for (const CDS_Map::Node* n : DsMap_Table().Get(m)->InInsertionOrder()) walked.push_back(Text(n->key));
    EXPECT_EQ(walked, (std::vector<std::string>{a, b, d}));
    EXPECT_EQ(Text(Call("ds_map_find_first", {R(m)})), d);
}

// The first entries live in slots inside the map and later ones are allocated: adds, deletes,
// replaces and clears that move entries across that line must keep every key's value and the
// insertion order, as a plain model of the map says.
TEST_F(DsMaps, EntriesKeepTheirValuesAndOrderAcrossAddsDeletesAndClears) {
    const int32_t m = Handle(Call("ds_map_create"));
    std::vector<std::pair<std::string, double>> model;  // in insertion order
    std::mt19937 random(48);
    for (int op = 0; op < 3000; ++op) {
        const std::string key = "k" + std::to_string(random() % 24);
        auto at = std::find_if(model.begin(), model.end(), [&](const auto& e) { return e.first == key; });
        switch (random() % 8) {
            case 0:
            case 1:
                Call("ds_map_delete", {R(m), S(key.c_str())});
                // A deleted key that comes back later is appended to the model's end, and the map
                // has to walk it there too.
                if (at != model.end()) model.erase(at);
                break;
            case 2:
                // A clear needs this draw on a multiple of 250, at most 12 times in the run.
                // Otherwise the draw falls through to a replace, which lets the map fill up
                // between clears.
                if (op % 250 == 0) {
                    Call("ds_map_clear", {R(m)});
                    model.clear();
                    break;
                }
                [[fallthrough]];
            default:
                // The value is the operation number, so no two replaces write the same one and a
                // stale value shows up as a mismatch.
                Call("ds_map_replace", {R(m), S(key.c_str()), R(op)});
                if (at != model.end())
                    at->second = op;
                else
                    model.emplace_back(key, op);
        }
        std::vector<std::pair<std::string, double>> walked;
        for (const CDS_Map::Node* n : DsMap_Table().Get(m)->InInsertionOrder())
            walked.emplace_back(Text(n->key), n->value.val);
        ASSERT_EQ(walked, model) << "after operation " << op;
    }
    for (const auto& [key, value] : model) EXPECT_EQ(Call("ds_map_find_value", {R(m), S(key.c_str())}).val, value);
}

// A destroyed map frees every entry and marked child whether it is freed from its index (small)
// or by the bucket walk (large), and the next map, which may reuse its bucket array, starts empty
// and walks only its own keys.
TEST_F(DsMaps, DestroyFreesEveryChildAndTheNextMapStartsEmpty) {
    // Each count stores two entries per step, a marked child and a plain string, so the parents
    // hold 2, 18, 32, 34 and 600 entries.
    for (const int entries : {1, 9, 16, 17, 300}) {
        int32_t highest = 0, used = 0;
        const int32_t liveBefore = DsMap_CountLive(&highest, &used);
        const int32_t parent = Handle(Call("ds_map_create"));
        for (int i = 0; i < entries; ++i) {
            const int32_t child = Handle(Call("ds_map_create"));
            Call("ds_map_add_map", {R(parent), S(("c" + std::to_string(i)).c_str()), R(child)});
            Call("ds_map_add", {R(parent), R(i), S("plain")});
        }
        Call("ds_map_destroy", {R(parent)});
        // The baseline was taken before the parent was made, so it is reached again only when the
        // parent and its children are gone.
        EXPECT_EQ(DsMap_CountLive(&highest, &used), liveBefore) << entries << " entries";
        const int32_t next = Handle(Call("ds_map_create"));
        EXPECT_EQ(Call("ds_map_size", {R(next)}).val, 0);
        EXPECT_EQ(Call("ds_map_find_first", {R(next)}).kind, VALUE_UNDEFINED) << entries << " entries";
        for (const char* key : {"x", "y", "z"}) Call("ds_map_add", {R(next), S(key), R(1)});
        int walked = 0;
        // An entry left behind in a reused bucket array would turn up in this walk as a fourth
        // node.
        for (const CDS_Map::Node* n = DsMap_Table().Get(next)->First(); n != nullptr; n = DsMap_Table().Get(next)->Next(n))
            ++walked;
        EXPECT_EQ(walked, 3) << entries << " entries";
        Call("ds_map_destroy", {R(next)});
    }
}

}  // namespace ds_map_test
