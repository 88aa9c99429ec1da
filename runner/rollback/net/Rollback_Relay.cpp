/*
 * Runs the client's half of a numbered, acknowledged exchange with the relay server. Outgoing
 * messages go through SendReliable, which stores them in m_msgById and leaves the sending to
 * ResendPass; an ack from the server takes them out again. Incoming ones pass from OnRecv to
 * OnMsg, at once or by way of m_receiveDelay when extra latency is set, and those that matter to
 * the caller become events for GetEvent. Nothing reaches the wire before Init, and OnLoopPoll has
 * to run regularly, since it repeats messages while nothing new is sent.
 */
#include "runner/rollback/net/Rollback_Relay.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include <arpa/inet.h>

#include "runner/rollback/engine/Rollback_Log.h"
#include "runner/runtime/errors/Console.h"

namespace {

constexpr uint32_t CHAT_INTERVAL = 100;
// bytes_sent grows by this flat amount for each message, whatever its written size, and resends
// are not counted.
constexpr uint32_t BYTES_PER_MESSAGE = 832;
constexpr uint32_t ORDER_KEY_CHAT = 6;
// Equal to UdpRelayEvent::kPlayerPrefs, which OrderKey depends on: preferences use their own kind
// as the key and a game start is mapped onto it, so both share one sequence count.
constexpr uint32_t ORDER_KEY_START_AND_PREFS = 7;
constexpr uint32_t SEND_KEY_CHAT = 11;
constexpr uint32_t SEND_KEY_START_AND_PREFS = 12;

// A fixed text field up to its first zero; a field that is all text has none.
std::string FieldText(const uint8_t* field, size_t width) {
    const uint8_t* end = std::find(field, field + width, uint8_t(0));
    return std::string(field, end);
}

// Text of width bytes or more fills the field and leaves no closing zero, so the field must be
// read back through FieldText. Null text gives an all-zero field.
void CopyText(const char* text, uint8_t* field, size_t width) {
    std::memset(field, 0, width);
    if (text != nullptr) std::memcpy(field, text, std::min(std::strlen(text), width));
}

uint32_t OrderKey(const UdpRelayEvent& e) {
    return e.kind == UdpRelayEvent::kStartGame ? ORDER_KEY_START_AND_PREFS : uint32_t(e.kind);
}

bool Ordered(const UdpRelayEvent& e) {
    return e.kind == UdpRelayEvent::kStartGame || e.kind == UdpRelayEvent::kChatMsg ||
           e.kind == UdpRelayEvent::kPlayerPrefs;
}

// The heap keeps the smallest sequence on top.
bool LaterSequence(const UdpRelayEvent& a, const UdpRelayEvent& b) { return uint32_t(a.sequence) > uint32_t(b.sequence); }

const char* EventName(UdpRelayEvent::Kind kind) {
    static const char* const names[] = {"kConnected", "kConnectionRejected", "kGameFull",
                                        "kStartGame", "kEndGame", "kNotSupportedProtocolVersion",
                                        "kChatMsg", "kPlayerPrefs", "kHighLatency"};
    return names[kind];
}

// Expects a hex digit, which SetUserToken checks first. Setting bit 0x20 folds upper case onto
// lower: 'B' (0x42) becomes 'b' (0x62) and gives 11.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    return (c | 0x20) - 'a' + 10;
}

}  // namespace

// Writes to out only once everything has passed, so a refused text leaves the caller's values
// alone. The host has to be a numeric IPv4 address, because inet_pton resolves no names:
// "localhost:7777" gives false.
bool RelaySettings_Parse(const std::string& text, RelaySettings* out) {
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) return false;
    const std::string host = text.substr(0, colon);
    const std::string port = text.substr(colon + 1);
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) return false;
    const int number = std::atoi(port.c_str());
    in_addr address{};
    if (number < 1 || number > 65535 || inet_pton(AF_INET, host.c_str(), &address) != 1) return false;
    out->host = host;
    out->port = number;
    return true;
}

namespace {
RelaySettings g_relaySettings;
}  // namespace

void Rollback_SetRelayAddress(const std::string& text) {
    g_relaySettings = RelaySettings{};
    if (!text.empty() && !RelaySettings_Parse(text, &g_relaySettings))
        DebugConsole->Printf("Rollback: the relay address \"%s\" is not host:port; using %s:%d.\n", text.c_str(),
                             g_relaySettings.host.c_str(), g_relaySettings.port);
}

const RelaySettings& Rollback_RelaySettings() { return g_relaySettings; }

UdpRelayProtocol::UdpRelayProtocol() : m_random(std::random_device{}()) {}

UdpRelayProtocol::~UdpRelayProtocol() {
    // Only Init sets m_poll, so an object that was never initialised has nothing to unregister.
    // After Init the poll must outlive this object.
    if (m_poll != nullptr) m_poll->Unregister(this);
}

void UdpRelayProtocol::Init(Udp* udp, Poll* poll, const sockaddr_in& server) {
    m_udp = udp;
    m_poll = poll;
    m_server = server;
    poll->RegisterLoop(this);
}

// Copies the token as it stands now, so SetUserToken has to come first. Only in AwaitingRoom does
// OnReliableMsg take the server's answer, and the first answer ends that state; repeats are
// acknowledged but give no event.
void UdpRelayProtocol::RequestRoom(uint64_t room, uint8_t players, uint32_t localPort) {
    UdpRelayMsg request;
    request.type = RELAY_REQUEST_INFO;
    request.requestValue = 1;
    request.requestRoom = room;
    std::memcpy(request.requestToken, m_token, sizeof m_token);
    request.requestPlayers = players;
    request.requestPort = localPort;
    m_state = AwaitingRoom;
    SendReliable(request);
}

void UdpRelayProtocol::SendPing() {
    UdpRelayMsg ping;
    ping.type = RELAY_PING;
    ping.pingValue = RollbackClock_Now();
    // A ping sent while a room answer is awaited must not change the state, or that answer would
    // be ignored.
    if (m_state == Idle) m_state = AwaitingPong;
    SendReliable(ping);
}

// Must be called with m_latency above 0, as it is the divisor. The result spreads from two thirds
// to just under four thirds of the setting: with 90, the sum is 90 to 179 and the delay 60 to 119.
uint32_t UdpRelayProtocol::LatencyDelay() {
    const uint32_t latency = uint32_t(m_latency);
    return (latency + m_random() % latency) * 2 / 3;
}

void UdpRelayProtocol::OnRecv(const sockaddr_in& from, const UdpRelayMsg& message) {
    if (!Udp_SameAddress(from, m_server)) {
        char text[INET_ADDRSTRLEN] = "?";
        inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
        RollbackLog("dropping a relay message from %s:%d, which is not the relay server.\n", text, ntohs(from.sin_port));
        return;
    }
    LogMsg("relay-recv", message);
    if (m_latency > 0) {
        // The delay is drawn anew for each message, but OnLoopPoll looks only at the front, so
        // arrival order holds. A pong is timed on release, so the measured ping includes this
        // delay.
        m_receiveDelay.push_back(Delayed{RollbackClock_Now() + LatencyDelay(), message});
        return;
    }
    OnMsg(message);
}

void UdpRelayProtocol::OnMsg(const UdpRelayMsg& message) {
    switch (message.type) {
    case RELAY_MSG_ACK: m_msgById.erase(message.ackedId); break;
    case RELAY_PONG: OnPong(message); break;
    case RELAY_PING: break;
    default: OnReliableMsg(message); break;
    }
}

void UdpRelayProtocol::OnPong(const UdpRelayMsg& message) {
    const uint32_t sample = RollbackClock_Now() - uint32_t(message.pingValue);
    // A ring of the last ten samples: with m_pingCount at 10 the eleventh sample lands in slot 0,
    // whose old value leaves the running sum. Unused slots hold 0 and the divisor is the count
    // until it reaches ten, so 30 and 50 average to 40.
    uint32_t& slot = m_pingSamples[m_pingCount % 10];
    m_pingSum = m_pingSum - slot + sample;
    slot = sample;
    m_pingCount += 1;
    m_pingAverage = float(m_pingSum) / float(std::min(m_pingCount, 10u));
    if (m_state == AwaitingPong) {
        m_state = Idle;
        m_pongsWhileWaiting += 1;
    }
}

// Acknowledges before looking at type or state, so that a repeat of a message already handled is
// acknowledged again in case the first ack was lost.
void UdpRelayProtocol::OnReliableMsg(const UdpRelayMsg& message) {
    UdpRelayMsg ack;
    ack.type = RELAY_MSG_ACK;
    ack.ackedId = message.message_id;
    SendUnreliable(ack);
    UdpRelayEvent event;
    switch (message.type) {
    case RELAY_CONNECTION_REJECTED:
        if (m_state != AwaitingRoom) return;
        m_state = Answered;
        // Reason 4 is the only one whose number and text are passed on; 2, 3 and 5 fold into
        // kConnectionRejected, 6 becomes kHighLatency, and the rest, 0 or 1 for instance, become
        // kGameFull.
        if (message.reason == 4) {
            event.kind = UdpRelayEvent::kNotSupportedProtocolVersion;
            event.reason = message.reason;
            event.text = FieldText(message.text, RELAY_TEXT_BYTES);
        } else if (message.reason == 2 || message.reason == 3 || message.reason == 5) {
            event.kind = UdpRelayEvent::kConnectionRejected;
        } else if (message.reason == 6) {
            event.kind = UdpRelayEvent::kHighLatency;
        } else {
            event.kind = UdpRelayEvent::kGameFull;
        }
        break;
    case RELAY_RESPONSE_INFO:
        if (m_state != AwaitingRoom) return;
        m_state = Answered;
        event.kind = UdpRelayEvent::kConnected;
        event.room_size = message.roomSize;
        event.you = message.you;
        break;
    case RELAY_START_GAME:
        event.kind = UdpRelayEvent::kStartGame;
        event.peers = int32_t(message.peers);
        event.sequence = int32_t(message.sequence);
        break;
    case RELAY_END_GAME:
        event.kind = UdpRelayEvent::kEndGame;
        event.text = FieldText(message.text, RELAY_TEXT_BYTES);
        break;
    case RELAY_CHAT_MSG:
        event.kind = UdpRelayEvent::kChatMsg;
        event.source = int32_t(message.source);
        event.destination = int32_t(message.destination);
        event.sequence = int32_t(message.sequence);
        event.text = FieldText(message.chat, RELAY_CHAT_BYTES);
        break;
    case RELAY_PLAYER_PREFS:
        event.kind = UdpRelayEvent::kPlayerPrefs;
        event.player = int32_t(message.player);
        event.sequence = int32_t(message.sequence);
        event.data.assign(message.data, message.data + std::min(message.length, RELAY_PREFS_BYTES));
        break;
    default: return;  // what only clients send is acknowledged and nothing more
    }
    QueueEvent(event);
}

void UdpRelayProtocol::QueueEvent(const UdpRelayEvent& event) {
    RollbackLog("%s (event: %s).\n", "relay-event", EventName(event.kind));
    if (!Ordered(event)) {
        m_eventQueue.push_back(event);
        return;
    }
    if (m_orderingHeap.size() >= MAX_WAITING_EVENTS) {
        RollbackLog("dropping relay event %s with sequence %u: too many wait for an earlier one.\n", EventName(event.kind),
                    uint32_t(event.sequence));
        return;
    }
    m_orderingHeap.push_back(event);
    std::push_heap(m_orderingHeap.begin(), m_orderingHeap.end(), LaterSequence);
    ReleaseOrderedEvents();
}

// Moves events from the heap to m_eventQueue while the smallest sequence is not ahead of what its
// key expects. With chat 2 expected and 3 waiting, the arrival of 2 releases both; a late repeat
// of 1 is popped without becoming an event. Expected counts start at 0, the value a new map entry
// gets.
void UdpRelayProtocol::ReleaseOrderedEvents() {
    while (!m_orderingHeap.empty()) {
        const UdpRelayEvent& top = m_orderingHeap.front();
        uint32_t& expected = m_nextExpectedSequence[OrderKey(top)];
        const uint32_t sequence = uint32_t(top.sequence);
        if (sequence > expected) return;
        if (sequence == expected) {
            // Copied before pop_heap, which moves the elements that top refers to.
            m_eventQueue.push_back(top);
            expected += 1;
        }
        std::pop_heap(m_orderingHeap.begin(), m_orderingHeap.end(), LaterSequence);
        m_orderingHeap.pop_back();
    }
}

bool UdpRelayProtocol::GetEvent(UdpRelayEvent* out) {
    if (m_eventQueue.empty()) return false;
    *out = std::move(m_eventQueue.front());
    m_eventQueue.pop_front();
    return true;
}

void UdpRelayProtocol::SendChat(const char* text, int32_t destination) {
    UdpRelayMsg chat;
    chat.type = RELAY_CHAT_MSG;
    chat.source = uint32_t(-1);
    chat.destination = uint32_t(destination);
    chat.sequence = m_nextSendSequence[SEND_KEY_CHAT]++;
    CopyText(text, chat.chat, RELAY_CHAT_BYTES);
    SendReliable(chat);
}

void UdpRelayProtocol::SendPlayerPrefs(const uint8_t* data, uint32_t length) {
    UdpRelayMsg prefs;
    prefs.type = RELAY_PLAYER_PREFS;
    prefs.player = uint32_t(-1);
    // Shares its count with SendStartGameRequest: preferences sent first take 0 and a start
    // request after them takes 1.
    prefs.sequence = m_nextSendSequence[SEND_KEY_START_AND_PREFS]++;
    prefs.length = length;
    if (data != nullptr) std::memcpy(prefs.data, data, std::min(length, RELAY_PREFS_BYTES));
    SendReliable(prefs);
}

void UdpRelayProtocol::SendStartGameRequest(uint32_t peers) {
    UdpRelayMsg start;
    start.type = RELAY_START_GAME_REQUEST;
    start.peers = peers;
    start.sequence = m_nextSendSequence[SEND_KEY_START_AND_PREFS]++;
    SendReliable(start);
}

void UdpRelayProtocol::SendChecksum(uint32_t frame, uint32_t checksum) {
    UdpRelayMsg report;
    report.type = RELAY_CHECKSUM_REPORT;
    report.frame = frame;
    report.checksum = checksum;
    SendReliable(report);
}

int32_t UdpRelayProtocol::SetUserToken(const char* text) {
    const std::string token = text != nullptr ? text : "";
    const bool shaped = token.size() == 36 && std::all_of(token.begin(), token.end(), [](char c) {
        return std::isxdigit(static_cast<unsigned char>(c)) != 0 || c == '-';
    });
    if (!shaped) {
        std::printf("User token should be a valid UUID string. Uuid contains wrong symbols or has invalid length: %s\n",
                    token.c_str());
        return 13;
    }
    std::vector<uint8_t> bytes;
    std::string digits;
    for (char c : token)
        if (c != '-') digits += c;
    for (size_t i = 0; i + 1 < digits.size(); i += 2) bytes.push_back(uint8_t(HexValue(digits[i]) << 4 | HexValue(digits[i + 1])));
    // Of 36 characters, four dashes leave the 32 digits wanted. Three leave 33, which still make
    // 16 bytes, so an odd count has to be refused too.
    if (bytes.size() != sizeof m_token || digits.size() % 2 != 0) {
        std::printf("User token should be a valid UUID string. Wrong format: %s\n", token.c_str());
        return 13;
    }
    std::memcpy(m_token, bytes.data(), sizeof m_token);
    return 0;
}

// Stores the message under a fresh id and lets ResendPass send it. That pass also repeats other
// due messages still waiting for their ack, with chat held to its interval.
void UdpRelayProtocol::SendReliable(const UdpRelayMsg& message) {
    LogMsg("relay-send", message);
    messages_sent += 1;
    bytes_sent += BYTES_PER_MESSAGE;
    UdpRelayMsg numbered = message;
    numbered.message_id = m_nextMessageId++;
    ROLLBACK_ASSERT(m_msgById.find(numbered.message_id) == m_msgById.end());
    uint32_t sendTime = RollbackClock_Now();
    if (m_latency > 0) sendTime += LatencyDelay();
    m_msgById[numbered.message_id] = Pending{sendTime, numbered};
    RollbackLog("Added msg: %u to _msg_by_id. size: %u.\n", numbered.message_id, unsigned(m_msgById.size()));
    ResendPass();
}

void UdpRelayProtocol::SendUnreliable(const UdpRelayMsg& message) {
    if (m_udp == nullptr) return;
    // With extra latency the message borrows the reliable queue, which can hold it until its time;
    // ResendPass still drops an ack after one send.
    if (m_latency > 0) {
        SendReliable(message);
        return;
    }
    LogMsg("relay-send-unreliable-msg", message);
    messages_sent += 1;
    bytes_sent += BYTES_PER_MESSAGE;
    Send(message);
}

void UdpRelayProtocol::Send(const UdpRelayMsg& message) {
    if (m_udp == nullptr) return;
    const std::vector<uint8_t> bytes = UdpRelayMsg_Write(message);
    m_udp->SendTo(bytes.data(), int32_t(bytes.size()), 0, m_server);
}

// send_time is only the earliest moment to send and is not moved afterwards, so a due message is
// sent again by later passes until it is acknowledged.
void UdpRelayProtocol::ResendPass() {
    const uint32_t now = RollbackClock_Now();
    m_lastResendTime = now;
    for (auto at = m_msgById.begin(); at != m_msgById.end();) {
        Pending& entry = at->second;
        // The signed difference keeps working when the clock wraps: send_time 5 at now 4294967290
        // gives 11, still ahead.
        if (int32_t(entry.send_time - now) > 0) {
            ++at;
            continue;
        }
        if (entry.msg.type == RELAY_CHAT_MSG) {
            // 0 stands for no chat sent yet. A chat held back here stays in the map and is tried
            // again on a later pass.
            if (m_lastChatSendTime != 0 && now - m_lastChatSendTime < CHAT_INTERVAL) {
                ++at;
                continue;
            }
            m_lastChatSendTime = now;
        }
        Send(entry.msg);
        const uint8_t type = entry.msg.type;
        // No ack is awaited for these types, so keeping them would repeat them without end. erase
        // returns the next entry, which keeps the loop's iterator valid.
        if (type == RELAY_PING || type == RELAY_PONG || type == RELAY_MSG_ACK) at = m_msgById.erase(at);
        else ++at;
    }
}

bool UdpRelayProtocol::OnLoopPoll() {
    const uint32_t now = RollbackClock_Now();
    while (!m_receiveDelay.empty() && int32_t(now - m_receiveDelay.front().due) >= 0) {
        const UdpRelayMsg message = m_receiveDelay.front().msg;
        m_receiveDelay.pop_front();
        OnMsg(message);
    }
    // Nothing else would send a waiting message again until the next reliable one goes out.
    if (!m_msgById.empty() && now - m_lastResendTime >= RESEND_INTERVAL) ResendPass();
    return true;
}

void UdpRelayProtocol::LogMsg(const char* prefix, const UdpRelayMsg& m) const {
    switch (m.type) {
    case RELAY_REQUEST_INFO: RollbackLog("%s request-info (%d).\n", prefix, int(m.requestValue)); break;
    case RELAY_CONNECTION_REJECTED: RollbackLog("%s connection-rejected.\n", prefix); break;
    case RELAY_RESPONSE_INFO: RollbackLog("%s response-info room_size: %d, you: %d.\n", prefix, m.roomSize, m.you); break;
    case RELAY_PING: RollbackLog("%s ping (%d).\n", prefix, int(m.pingValue)); break;
    case RELAY_PONG: RollbackLog("%s pong (%d).\n", prefix, int(m.pingValue)); break;
    case RELAY_MSG_ACK: RollbackLog("%s msg-ack (%d).\n", prefix, int(m.ackedId)); break;
    case RELAY_START_GAME_REQUEST: RollbackLog("%s start-game-request (peers: %d).\n", prefix, int(m.peers)); break;
    case RELAY_START_GAME: RollbackLog("%s start-game (peers: %d).\n", prefix, int(m.peers)); break;
    case RELAY_END_GAME: RollbackLog("%s end-game (message: %s).\n", prefix, FieldText(m.text, RELAY_TEXT_BYTES).c_str()); break;
    case RELAY_CHAT_MSG:
        RollbackLog("%s chat-msg (content: %s, src: %d, dest: %d).\n", prefix, FieldText(m.chat, RELAY_CHAT_BYTES).c_str(),
                    int(m.source), int(m.destination));
        break;
    case RELAY_PLAYER_PREFS: RollbackLog("%s player-prefs (player: %d, length: %d).\n", prefix, int(m.player), int(m.length)); break;
    default: RollbackLog("Unknown UdpRelayMsg type: %u.\n", unsigned(m.type)); break;
    }
}
