// The debugger's message queue: nothing is kept for a game that keeps quiet, texts are cut at 511
// characters, and a full queue drops later messages with the overflow flag instead of growing.
#include <gtest/gtest.h>

#include <string>

#include "runner/runtime/support/Debug_Messages.h"

TEST(DebugMessages, AQuietGameKeepsNothingAndAListeningOneKeepsTheFormattedText) {
    Debug_SetMessagesEnabled(false);
    Debug_QueueMessage(DEBUG_MESSAGE_GAME, "Room switch from %s to %s", "a", "b");
    EXPECT_TRUE(Debug_TakeMessages().empty());

    Debug_SetMessagesEnabled(true);
    Debug_QueueMessage(DEBUG_MESSAGE_GAME, "Room switch from %s to %s", "rmMenu", "rmTown");
    Debug_QueueMessage(DEBUG_MESSAGE_SCRIPT, "%s", std::string(600, 'x').c_str());
    const std::vector<DebugMessage> taken = Debug_TakeMessages();
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[0].kind, DEBUG_MESSAGE_GAME);
    EXPECT_EQ(taken[0].text, "Room switch from rmMenu to rmTown");
    EXPECT_EQ(taken[1].text, std::string(511, 'x'));
    EXPECT_TRUE(Debug_TakeMessages().empty());
    Debug_SetMessagesEnabled(false);
}

TEST(DebugMessages, AFullQueueDropsLaterMessagesAndSaysSo) {
    Debug_SetMessagesEnabled(true);
    for (int i = 0; i < DEBUG_MESSAGE_MAX_QUEUED + 10; ++i) Debug_QueueMessage(DEBUG_MESSAGE_SCRIPT, "%d", i);
    EXPECT_TRUE(Debug_MessagesOverflowed());
    const std::vector<DebugMessage> taken = Debug_TakeMessages();
    ASSERT_EQ(taken.size(), size_t(DEBUG_MESSAGE_MAX_QUEUED));
    EXPECT_EQ(taken.back().text, std::to_string(DEBUG_MESSAGE_MAX_QUEUED - 1));
    EXPECT_FALSE(Debug_MessagesOverflowed());
    Debug_SetMessagesEnabled(false);
}
