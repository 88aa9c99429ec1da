/*
 * Checks stacks, queues and priority queues through their script builtins, and stacks also through
 * the direct C++ entry points. Besides the order in which values come out, the tests fix what an
 * empty or missing structure answers, since the three kinds differ there. The queue test also
 * reads the head and end indexes of the CDS_Queue itself, because its compaction cannot be seen
 * from a script.
 */
#include "runner/library/ds/Ds_Queues.h"
#include "tests/library/Ds_TestSupport.h"

namespace ds_queues_test {

namespace {
class DsQueues : public DsFixture {};
}  // namespace

TEST_F(DsQueues, StackPopsLastInFirstOut) {
    const int32_t s = Handle(Call("ds_stack_create"));
    Call("ds_stack_push", {R(s), R(1), R(2), R(3)});
    EXPECT_EQ(Call("ds_stack_top", {R(s)}).val, 3);
    EXPECT_EQ(Call("ds_stack_pop", {R(s)}).val, 3);
    EXPECT_EQ(Call("ds_stack_pop", {R(s)}).val, 2);
    EXPECT_EQ(Call("ds_stack_pop", {R(s)}).val, 1);
    EXPECT_EQ(Call("ds_stack_pop", {R(s)}).kind, VALUE_UNDEFINED);
    Call("ds_stack_destroy", {R(s)});
    EXPECT_EQ(ReportedBy([&] { Call("ds_stack_destroy", {R(s)}); }), "Data structure with index does not exist.");
    // A missing stack is reported even when there is no value to push. Enqueue with only a handle,
    // tested below, stays silent instead.
    EXPECT_EQ(ReportedBy([&] { Call("ds_stack_push", {R(s)}); }), "Data structure with index does not exist.");
}

TEST_F(DsQueues, QueueCompactsOnlyWhenMoreThanHalfLiesBeforeTheHead) {
    const int32_t q = Handle(Call("ds_queue_create"));
    for (int i = 1; i <= 40; ++i) Call("ds_queue_enqueue", {R(q), R(i)});
    CDS_Queue* queue = DsQueue_Table().Get(q);
    for (int i = 0; i < 17; ++i) Call("ds_queue_dequeue", {R(q)});
    EXPECT_EQ(queue->HeadIndex(), 17);
    EXPECT_EQ(queue->EndIndex(), 40);
    Call("ds_queue_dequeue", {R(q)});
    EXPECT_EQ(queue->HeadIndex(), 18);
    Call("ds_queue_dequeue", {R(q)});
    Call("ds_queue_dequeue", {R(q)});
    // After 20 dequeues the head is at 20, exactly half of 40, which is not enough. The 21st moves
    // it to 21, and the 40 - 21 = 19 remaining values shift to the front. Compacting one step
    // earlier would have left head 1 and end 20.
    EXPECT_EQ(Call("ds_queue_dequeue", {R(q)}).val, 21);
    EXPECT_EQ(queue->HeadIndex(), 0);
    EXPECT_EQ(queue->EndIndex(), 19);
    EXPECT_EQ(Call("ds_queue_head", {R(q)}).val, 22);
    EXPECT_EQ(Call("ds_queue_tail", {R(q)}).val, 40);
    EXPECT_EQ(Call("ds_queue_size", {R(q)}).val, 19);
    EXPECT_EQ(ReportedBy([&] { Call("ds_queue_enqueue", {R(99)}); }), "") << "only a handle: nothing";
}

TEST_F(DsQueues, PriorityScansForTheLowestAndHighest) {
    const int32_t p = Handle(Call("ds_priority_create"));
    Call("ds_priority_add", {R(p), S("first"), R(5)});
    Call("ds_priority_add", {R(p), S("second"), R(1)});
    Call("ds_priority_add", {R(p), S("third"), R(1)});
    // second and third share priority 1; the one added earlier wins the tie.
    EXPECT_EQ(Text(Call("ds_priority_find_min", {R(p)})), "second");
    EXPECT_EQ(Text(Call("ds_priority_delete_min", {R(p)})), "second");
    EXPECT_EQ(Text(Call("ds_priority_find_min", {R(p)})), "third");
    EXPECT_EQ(Text(Call("ds_priority_find_max", {R(p)})), "first");
    // "first" is now stored twice, with priorities 5 and 0. The change turns the earlier entry's 5
    // into 9, and deleting the value removes that entry alone, which leaves the one with 0.
    Call("ds_priority_add", {R(p), S("first"), R(0)});
    Call("ds_priority_change_priority", {R(p), S("first"), R(9)});
    EXPECT_EQ(Call("ds_priority_find_priority", {R(p), S("first")}).val, 9);
    Call("ds_priority_delete_value", {R(p), S("first")});
    EXPECT_EQ(Call("ds_priority_find_priority", {R(p), S("first")}).val, 0) << "only the first entry changed";
    Call("ds_priority_clear", {R(p)});
    EXPECT_EQ(Call("ds_priority_delete_max", {R(p)}).kind, VALUE_REAL);
    // On an empty queue the deletes answer a real where the finds answer undefined, so a 0 from
    // here may also mean that nothing was there.
    EXPECT_EQ(Call("ds_priority_delete_min", {R(p)}).val, 0);
    EXPECT_EQ(Call("ds_priority_find_max", {R(p)}).kind, VALUE_UNDEFINED);
}

TEST_F(DsQueues, CopiesAreIndependent) {
    const int32_t a = Handle(Call("ds_queue_create"));
    const int32_t b = Handle(Call("ds_queue_create"));
    Call("ds_queue_enqueue", {R(a), S("x"), S("y")});
    Call("ds_queue_copy", {R(b), R(a)});
    Call("ds_queue_copy", {R(a), R(a)});
    Call("ds_queue_clear", {R(a)});
    EXPECT_EQ(Text(Call("ds_queue_dequeue", {R(b)})), "x");
    const int32_t s = Handle(Call("ds_stack_create"));
    const int32_t t = Handle(Call("ds_stack_create"));
    Call("ds_stack_push", {R(s), S("bottom"), S("top")});
    Call("ds_stack_copy", {R(t), R(s)});
    // The source goes away before the copy is read, so the copied strings must outlive it.
    Call("ds_stack_destroy", {R(s)});
    EXPECT_EQ(Text(Call("ds_stack_pop", {R(t)})), "top");
}

TEST_F(DsQueues, DirectEntriesForCompiledCode) {
    const int32_t s = DsStack_Create();
    RValue handle = R(s), one = R(1), two = R(2);
    RValue* args[] = {&handle, &one, &two};
    // The count includes the handle: 3 means the handle and two values, pushed left to right.
    DsStack_PushDirect(3, args);
    HeldValue popped(DsStack_PopDirect(s));
    EXPECT_EQ(popped.value.val, 2);
    // A count of 1 carries no value and is reported with the text for a missing stack, although s
    // still exists.
    EXPECT_EQ(ReportedBy([&] { DsStack_PushDirect(1, args); }), "Data structure with index does not exist.");
    EXPECT_EQ(ReportedBy([&] { HeldValue none(DsStack_PopDirect(42)); }), "Data structure with index does not exist.");
}

}  // namespace ds_queues_test
