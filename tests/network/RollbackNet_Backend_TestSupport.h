// Two peer backends in one process: a small deterministic game on each side, a network that can
// hold datagrams back and lose them (seeded), and one clock the case moves by hand.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "runner/rollback/backends/Rollback_Peer2Peer.h"
#include "tests/network/RollbackNet_TestSupport.h"

// Datagrams arrive `delay` milliseconds after they are sent, unless the seeded draw loses them
// (lossPercent of them), in the order they fall due.
struct LossyNetwork {
    struct InFlight {
        uint32_t due = 0;
        MemoryDatagram datagram;
    };
    const uint32_t* clock = nullptr;
    uint32_t delay = 0;
    int32_t lossPercent = 0;
    std::mt19937 random{20261219};
    std::map<int, std::deque<InFlight>> inboxes;
    int32_t lost = 0;

    void Send(const MemoryDatagram& d) {
        if (lossPercent > 0 && int32_t(random() % 100) < lossPercent) {
            ++lost;
            return;
        }
        inboxes[ntohs(d.to.sin_port)].push_back({*clock + delay, d});
    }
};

class LossySocket final : public UdpBackend {
public:
    LossySocket(LossyNetwork* net, int port) : m_net(net), m_self(LoopbackAddress(port)) {}
    void SendTo(const uint8_t* data, int32_t length, int, const sockaddr_in& destination) override {
        m_net->Send({m_self, destination, std::vector<uint8_t>(data, data + length)});
    }
    int32_t RecvFrom(uint8_t* buffer, int32_t capacity, sockaddr_in* source) override {
        auto& inbox = m_net->inboxes[ntohs(m_self.sin_port)];
        if (inbox.empty() || inbox.front().due > *m_net->clock) return -1;
        const MemoryDatagram d = inbox.front().datagram;
        inbox.pop_front();
        const int32_t length = std::min<int32_t>(capacity, int32_t(d.bytes.size()));
        std::copy_n(d.bytes.begin(), length, buffer);
        *source = d.from;
        return length;
    }

private:
    LossyNetwork* m_net;
    sockaddr_in m_self;
};

// The game: every frame folds both players' one-byte inputs into a running value, so any input
// taken wrongly and not rolled back shows in the end state.
struct FoldState {
    int32_t frame = 0;
    uint32_t value = 17;
};

inline FoldState FoldStep(FoldState state, const uint8_t* inputs, int32_t players) {
    for (int32_t p = 0; p < players; ++p) state.value = state.value * 31u + uint32_t(inputs[p]) * uint32_t(p + 3);
    ++state.frame;
    return state;
}

// What player p presses at frame f: it changes now and then, so predictions go wrong.
inline uint8_t ScriptedInput(int32_t player, int32_t frame) { return uint8_t(((frame / 7) * (player + 5)) & 0xFF); }

// The state after `frames` frames when every input is known, with the frame delay's blank start.
inline FoldState FoldReference(int32_t frames, int32_t players, int32_t delay) {
    FoldState state;
    for (int32_t f = 0; f < frames; ++f) {
        uint8_t inputs[4] = {};
        for (int32_t p = 0; p < players; ++p) inputs[p] = f >= delay ? ScriptedInput(p, f - delay) : 0;
        state = FoldStep(state, inputs, players);
    }
    return state;
}

class FoldGame final : public SessionListener {
public:
    bool SaveGameState(uint8_t** state, int32_t* size, uint8_t** ids, int32_t* idsSize) override {
        *state = new uint8_t[sizeof(FoldState)];
        std::memcpy(*state, &current, sizeof current);
        *size = int32_t(sizeof current);
        *ids = new uint8_t[1]{};
        *idsSize = 0;
        return true;
    }
    bool LoadGameState(const uint8_t* state, int32_t size, const uint8_t*, int32_t) override {
        if (size != int32_t(sizeof current)) return false;
        std::memcpy(&current, state, sizeof current);
        return true;
    }
    bool LogGameState(const char*, const uint8_t*, int32_t) override { return true; }
    bool CompareGameStates(const uint8_t*, int32_t, const uint8_t*, int32_t) override { return true; }
    void FreeBuffer(uint8_t* block) override { delete[] block; }
    bool AdvanceFrame() override {
        uint8_t inputs[4] = {};
        int32_t gone = 0;
        if (backend->SyncInput(inputs, players, &gone) != ROLLBACK_OK) return false;
        current = FoldStep(current, inputs, players);
        backend->AdvanceFrame();
        return true;
    }
    bool OnEvent(const RollbackEvent& event) override {
        events.push_back(event);
        if (event.code == ROLLBACK_GAME_STARTED) started = true;
        return true;
    }
    bool AvatarsReady() override { return avatarsReady; }

    int32_t Count(int32_t code) const {
        int32_t n = 0;
        for (const RollbackEvent& e : events) n += e.code == code ? 1 : 0;
        return n;
    }

    Peer2PeerBackend* backend = nullptr;
    int32_t players = 2;
    FoldState current;
    std::vector<RollbackEvent> events;
    bool started = false;
    bool avatarsReady = true;
};

// One runner's side: its game, its backend on its port, the other players' ports.
struct PeerSide {
    FoldGame game;
    std::unique_ptr<Peer2PeerBackend> backend;
    int32_t local = 0;
    int32_t framesRun = 0;

    PeerSide(LossyNetwork* net, int32_t players, int32_t local, const std::vector<int>& ports) : local(local) {
        game.players = players;
        backend = std::make_unique<Peer2PeerBackend>(&game, std::make_unique<LossySocket>(net, ports[size_t(local)]),
                                                     players, 1);
        game.backend = backend.get();
        for (int32_t p = 0; p < players; ++p) {
            RollbackPlayer player;
            player.type = p == local ? RollbackPlayer::LOCAL : RollbackPlayer::REMOTE;
            player.number = p + 1;
            player.address = "127.0.0.1";
            player.port = ports[size_t(p)];
            int32_t handle = -1;
            EXPECT_EQ(backend->AddPlayer(player, &handle), ROLLBACK_OK);
        }
    }
    // One frame of the runner: poll, then, once the game runs and until `lastFrame`, the local
    // input and the frame (refused while the game is too far ahead of its peer).
    void Frame(int32_t lastFrame) {
        backend->Tick();
        if (!game.started || framesRun >= lastFrame) return;
        const uint8_t input = ScriptedInput(local, framesRun);
        if (backend->AddLocalInput(local, &input, 1) == ROLLBACK_OK && game.AdvanceFrame()) ++framesRun;
    }
};
