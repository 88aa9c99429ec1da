// qn_site: a stand-in for the Rookjam game-jam site, which cannot be reached from here, listening
// on 127.0.0.1 only. It speaks the site's side of every exchange the game's site client makes:
//   GET  /oauth/authorize?client_id&redirect_uri&response_type=code&scope&state
//        signs the player in at once and redirects the browser to redirect_uri?code=..&state=..
//   GET  /oauth/authorized                 the page the game's listener sends the browser on to
//   POST /oauth/token                      grant_type=authorization_code (client, secret,
//        redirect_uri and code checked) or refresh_token: a token reply as JSON
//   POST /api/v4/leaderboards/ID/scores    value=N (bearer token and Game-Token checked)
//   GET  /api/v4/leaderboards/ID[/me]      {"data": {"scores": [{"player", "value"}, ...]}}
// Each request it gets is printed as one line, "request " and a JSON object (method, path, query,
// headers in the order sent, body), for the tests that read what the game sent.
//
// Failure switches, per exchange (authorize, exchange, refresh, scores, list), on the command line
// as --fail EXCHANGE=MODE or, with --control, as the line "fail EXCHANGE MODE" on standard input:
//   401, 500, hang (no answer until the server stops), malformed (cut-off JSON), huge (2 MiB of
//   JSON), shape (JSON of the wrong shape), endless (a body that never ends), names (a leaderboard
//   of ten 95 KB player names), ok (back to normal). With --control the server also
//   ends at the end of its input, so a test that dies takes it along; "quit" ends it at once.
#include <algorithm>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "tools/common/Tool_CommandLine.h"
#include "tools/site/Site_Http.h"

namespace {

using site::Request;
using site::Response;

// What an exchange does in place of its normal service. Guarded treats Normal as no failure, and
// Failure builds the reply for each other value. A new mode needs a name in MODES before a switch
// can select it, and a case in Failure, or it ends at the 500 there.
enum class Mode { Normal, Unauthorized, ServerError, Hang, Malformed, Huge, WrongShape, Endless, LongNames };

const std::map<std::string, Mode> MODES = {
    {"ok", Mode::Normal},      {"401", Mode::Unauthorized}, {"500", Mode::ServerError}, {"hang", Mode::Hang},
    {"malformed", Mode::Malformed}, {"huge", Mode::Huge},   {"shape", Mode::WrongShape}, {"endless", Mode::Endless},
    {"names", Mode::LongNames},
};
// These must match the names that reach Guarded. SetFailure refuses a name that is not listed, and
// a listed name that nothing guards would be accepted without effect.
const std::set<std::string> EXCHANGES = {"authorize", "exchange", "refresh", "scores", "list"};
constexpr size_t HUGE_BYTES = 2 * 1024 * 1024;
// Ten players of 95 KB names: a leaderboard under a megabyte that no screen can show.
constexpr size_t LONG_NAME_BYTES = 95 * 1024;
// The names come to 10 * 95 * 1024 = 972800 bytes, which leaves a little room for the JSON around
// them below a million.
constexpr int LONG_NAMES = 10;
constexpr const char* LEADERBOARDS = "/api/v4/leaderboards/";

struct Options {
    int port = 0;
    std::string clientId, clientSecret, gameToken;  // empty: anything is accepted
    std::string player = "Stand-in Player";
    // Only reported in token replies. Nothing here ages a token, so SignedIn accepts it for as
    // long as the server runs.
    int expiresIn = 3600;
    bool textScores = false;  // values in the list as JSON strings, as the site may give them
    bool control = false;
};

struct Entry {
    std::string player;
    double value;
};

// Connection threads and the command reader both print, so the lock keeps each line whole.
std::mutex g_outputLock;
void PrintLine(const std::string& line) {
    std::lock_guard<std::mutex> lock(g_outputLock);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    // Flushed after each line, since output to a pipe would otherwise sit in the buffer while a
    // test waits for it.
    std::fflush(stdout);
}

std::string NumberText(double value) {
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, end);
}

// The opening bracket is already in headers, so a size above 1 means a pair is there and a comma
// is due. The closing bracket comes with the text before "body". Headers are written as pairs in
// an array, not as an object, which keeps their order and any repeated names.
std::string Json(const Request& r) {
    std::string headers = "[";
    for (const auto& [key, value] : r.headers)
        headers += (headers.size() > 1 ? "," : "") + ("[" + site::JsonString(key) + "," + site::JsonString(value) + "]");
    return "{\"method\":" + site::JsonString(r.method) + ",\"path\":" + site::JsonString(r.path) +
           ",\"query\":" + site::JsonString(r.query) + ",\"headers\":" + headers + "],\"body\":" +
           site::JsonString(r.body) + "}";
}

Response JsonResponse(int status, std::string body) {
    Response r;
    r.status = status;
    r.body = std::move(body);
    return r;
}

Response Error(int status, const char* error) {
    return JsonResponse(status, std::string("{\"error\":") + site::JsonString(error) + "}");
}

// The broken bodies go out with status 200, so a client can notice them only by reading the body.
// Only Unauthorized and ServerError show in the status.
Response Failure(Mode mode) {
    switch (mode) {
        case Mode::Unauthorized: return Error(401, "unauthorized");
        case Mode::ServerError: return Error(500, "server error");
        // Hang is only a flag here. The waiting happens in Server::Serve after Handle has
        // returned, so m_lock is free and other requests are still answered.
        case Mode::Hang: {
            Response r;
            r.hang = true;
            return r;
        }
        case Mode::Malformed: return JsonResponse(200, "{\"access_token\": \"cut off");
        case Mode::Huge: return JsonResponse(200, "{\"padding\":\"" + std::string(HUGE_BYTES, 'x') + "\"}");
        case Mode::WrongShape: return JsonResponse(200, "[1,2,3]");
        case Mode::Endless: {
            // The body stops inside a JSON string and its last byte is repeated, so the string
            // grows and never closes.
            Response r = JsonResponse(200, "{\"access_token\": \"x");
            r.endless = true;
            return r;
        }
        case Mode::LongNames: {
            std::string list;
            // The names are runs of one letter, from a to j, with values from 100 down to 91, so
            // the list is already in falling order.
            for (int i = 0; i < LONG_NAMES; ++i)
                list += std::string(list.empty() ? "" : ",") + "{\"player\":\"" + std::string(LONG_NAME_BYTES, char('a' + i)) +
                        "\",\"value\":" + std::to_string(100 - i) + "}";
            return JsonResponse(200, "{\"data\":{\"scores\":[" + list + "]}}");
        }
        case Mode::Normal: break;
    }
    return Error(500, "no failure");
}

// The site's whole state and its routes. Handle is called from many connection threads and holds
// m_lock while it routes a request, so the private methods use codes, tokens, scores and the
// random generator without locking. None of them may take m_lock again, as it is not recursive. A
// sign-in passes through the state in order: Authorize records a code, Token trades it for tokens,
// and SignedIn looks the access token up for the leaderboards.
class Site {
public:
    explicit Site(Options options) : m_options(std::move(options)), m_random(std::random_device{}()) {}

    // Takes no lock, so it belongs before the server runs, where main calls it.
    void AddScore(const std::string& player, double value) { m_scores.push_back({player, value}); }

    // Locked because the command reader may change a switch while requests are being served. An
    // unknown exchange or mode changes nothing and returns false; "ok" stores Normal, which clears
    // an earlier failure.
    bool SetFailure(const std::string& exchange, const std::string& mode) {
        const auto found = MODES.find(mode);
        if (!EXCHANGES.count(exchange) || found == MODES.end()) return false;
        std::lock_guard<std::mutex> lock(m_lock);
        m_failures[exchange] = found->second;
        return true;
    }

    Response Handle(const Request& r) {
        // Printed ahead of the lock and of any failure switch, so a request that is refused or
        // left hanging still shows up in the output.
        PrintLine("request " + Json(r));
        std::lock_guard<std::mutex> lock(m_lock);
        if (r.method == "GET" && r.path == "/oauth/authorize") return Guarded("authorize", [&] { return Authorize(r); });
        // Not guarded, so no switch affects this page.
        if (r.method == "GET" && r.path == "/oauth/authorized") {
            Response page;
            page.contentType = "text/html";
            page.body = "<!doctype html><title>Signed in</title><p>Signed in to the stand-in site. You can close this "
                        "page and go back to the game.</p>";
            return page;
        }
        if (r.method == "POST" && r.path == "/oauth/token") return Token(r);
        if (r.path.rfind(LEADERBOARDS, 0) == 0) return Leaderboards(r);
        return Error(404, "not found");
    }

private:
    // A failing exchange never runs serve, so its credentials go unchecked and the state stays as
    // it was. A sign-in code sent during a failed exchange, for example, is still good once the
    // switch is back to "ok".
    template <typename F>
    Response Guarded(const std::string& exchange, F&& serve) {
        const auto failure = m_failures.find(exchange);
        if (failure != m_failures.end() && failure->second != Mode::Normal) return Failure(failure->second);
        return serve();
    }

    std::string RandomText(size_t length) {
        static const char alphabet[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
        // The array holds 62 characters and a final NUL, so its size is 63 and the last index to
        // pick is 61, the letter Z.
        std::uniform_int_distribution<size_t> pick(0, sizeof alphabet - 2);
        std::string text;
        for (size_t i = 0; i < length; ++i) text += alphabet[pick(m_random)];
        return text;
    }

    static bool Matches(const std::string& wanted, const std::string& given) { return wanted.empty() || wanted == given; }

    // Every check comes before a code is made, so a refused request leaves nothing in m_codes.
    // Refusals are answered as JSON errors rather than sent to the redirect address, which may be
    // the very thing that is wrong.
    Response Authorize(const Request& r) {
        const auto query = site::ParseForm(r.query);
        const std::string redirect = site::FormValue(query, "redirect_uri");
        const std::string state = site::FormValue(query, "state");
        if (site::FormValue(query, "response_type") != "code") return Error(400, "unsupported_response_type");
        if (!Matches(m_options.clientId, site::FormValue(query, "client_id"))) return Error(401, "invalid_client");
        if (redirect.rfind("http://localhost:", 0) != 0 && redirect.rfind("http://127.0.0.1:", 0) != 0)
            return Error(400, "invalid_redirect_uri");
        if (state.empty()) return Error(400, "invalid_request");
        const std::string code = RandomText(24);
        // The address is kept with the code because Token accepts the code only together with the
        // same redirect_uri.
        m_codes[code] = redirect;
        Response r302;
        r302.status = 302;
        r302.contentType = "text/plain";
        r302.headers.emplace_back("Location", redirect + "?code=" + code + "&state=" + state);
        return r302;
    }

    // Records each token it gives out, since SignedIn and the refresh grant accept only recorded
    // ones. The access token is new on every call and earlier ones stay valid.
    std::string TokenReply(bool withRefresh) {
        const std::string access = RandomText(40);
        m_accessTokens.insert(access);
        std::string body = "{\"access_token\":\"" + access + "\",\"token_type\":\"Bearer\",\"expires_in\":" +
                           std::to_string(m_options.expiresIn);
        if (withRefresh) {
            const std::string refresh = RandomText(40);
            m_refreshTokens.insert(refresh);
            body += ",\"refresh_token\":\"" + refresh + "\"";
        }
        return body + "}";
    }

    Response Token(const Request& r) {
        const auto form = site::ParseForm(r.body);
        const std::string grant = site::FormValue(form, "grant_type");
        // The grant decides which failure switch applies, so it is read before Guarded. Anything
        // but a refresh, even a missing grant_type, counts as "exchange" and without a failure is
        // refused at the end of the lambda.
        const std::string exchange = grant == "refresh_token" ? "refresh" : "exchange";
        return Guarded(exchange, [&] {
            if (!Matches(m_options.clientId, site::FormValue(form, "client_id")) ||
                !Matches(m_options.clientSecret, site::FormValue(form, "client_secret")))
                return Error(401, "invalid_client");
            if (grant == "authorization_code") {
                const auto code = m_codes.find(site::FormValue(form, "code"));
                if (code == m_codes.end() || code->second != site::FormValue(form, "redirect_uri"))
                    return Error(400, "invalid_grant");
                // A code works once: a second request with it gets invalid_grant. A request with
                // the wrong redirect_uri returns above and leaves the code usable.
                m_codes.erase(code);
                return JsonResponse(200, TokenReply(true));
            }
            if (grant == "refresh_token") {
                if (!m_refreshTokens.count(site::FormValue(form, "refresh_token"))) return Error(400, "invalid_grant");
                // A refresh gives a new access token but no new refresh token; the one just used
                // stays in the set and can be used again.
                return JsonResponse(200, TokenReply(false));
            }
            return Error(400, "unsupported_grant_type");
        });
    }

    // The scheme must be spelled "Bearer " exactly; its 7 characters are cut off and the rest is
    // looked up. The game token is checked only when one was set on the command line.
    bool SignedIn(const Request& r) const {
        const std::string authorization = r.Header("Authorization");
        if (authorization.rfind("Bearer ", 0) != 0 || !m_accessTokens.count(authorization.substr(7))) return false;
        return Matches(m_options.gameToken, r.Header("Game-Token"));
    }

    // With textScores a value of 12.5 is written as "12.5" in quotes, otherwise as the bare
    // number.
    std::string EntryJson(const Entry& e) const {
        const std::string value = NumberText(e.value);
        return "{\"player\":" + site::JsonString(e.player) +
               ",\"value\":" + (m_options.textScores ? site::JsonString(value) : value) + "}";
    }

    // Scores are told apart by player name alone, so a seeded score under the name given to
    // --player counts as the player's own. The sort is stable: equal values keep the order in
    // which they were added.
    std::string ListJson(bool mine) const {
        std::vector<Entry> sorted;
        for (const Entry& e : m_scores)
            if (!mine || e.player == m_options.player) sorted.push_back(e);
        std::stable_sort(sorted.begin(), sorted.end(), [](const Entry& a, const Entry& b) { return a.value > b.value; });
        std::string list;
        for (const Entry& e : sorted) list += (list.empty() ? "" : ",") + EntryJson(e);
        return "{\"data\":{\"scores\":[" + list + "]}}";
    }

    // For "/api/v4/leaderboards/42/scores" rest is "42/scores" and tail is "/scores"; for ".../42"
    // tail is empty. The ID is cut off and not used further, so every leaderboard shows the same
    // m_scores.
    Response Leaderboards(const Request& r) {
        const std::string rest = r.path.substr(std::strlen(LEADERBOARDS));
        const size_t slash = rest.find('/');
        const std::string tail = slash == std::string::npos ? "" : rest.substr(slash);
        const bool post = r.method == "POST" && tail == "/scores";
        // Decided before Guarded, so a wrong method or path is a 404 even while the exchange is
        // set to fail.
        if (!post && (r.method != "GET" || (tail != "" && tail != "/me"))) return Error(404, "not found");
        return Guarded(post ? "scores" : "list", [&] {
            if (!SignedIn(r)) return Error(401, "unauthenticated");
            if (!post) return JsonResponse(200, ListJson(tail == "/me"));
            const std::string text = site::FormValue(site::ParseForm(r.body), "value");
            char* end = nullptr;
            const double value = std::strtod(text.c_str(), &end);
            // strtod stops at the first character it cannot use, so "12abc" leaves end at the "a"
            // and is refused. Empty text needs its own test, because there end already points at
            // the terminator.
            if (text.empty() || end == nullptr || *end != '\0') return Error(400, "invalid value");
            // Each post adds an entry, even when the player already has one.
            m_scores.push_back({m_options.player, value});
            return JsonResponse(200, "{\"data\":" + EntryJson(m_scores.back()) + "}");
        });
    }

    Options m_options;
    std::mutex m_lock;
    std::mt19937 m_random;
    std::map<std::string, Mode> m_failures;
    std::map<std::string, std::string> m_codes;  // code -> the redirect address it was given for
    std::set<std::string> m_accessTokens, m_refreshTokens;
    std::vector<Entry> m_scores;
};

// Lets the signal handler and the command reader reach the server, as neither can be handed it.
// main sets it before it installs the handler or starts the reader.
site::Server* g_server = nullptr;
void StopOnSignal(int) {
    if (g_server != nullptr) g_server->Stop();
}

// "fail EXCHANGE MODE" and "quit"; the end of the input is a quit.
void ReadCommands(Site* s) {
    std::string line;
    while (std::getline(std::cin, line)) {
        // The width 31 in the format leaves room for the terminator in each 32-byte array.
        char exchange[32] = {}, mode[32] = {};
        if (line == "quit") break;
        if (std::sscanf(line.c_str(), "fail %31s %31s", exchange, mode) == 2 && s->SetFailure(exchange, mode))
            PrintLine("ok " + line);
        else
            PrintLine("unknown command: " + line);
    }
    // Reached by "quit" and by the end of the input alike. Stop makes Run return, and main then
    // ends the process.
    g_server->Stop();
}

const tool::Usage SITE_USAGE{
    "[--port N] [--client-id ID] [--client-secret S] [--game-token T] [--player NAME]\n"
    "               [--expires-in SECONDS] [--score NAME=VALUE]... [--text-scores]\n"
    "               [--fail EXCHANGE=MODE]... [--control]",
    "A stand-in for the game-jam site on 127.0.0.1 (port 0: any free port), for the game's tests and\n"
    "scripts/site_standin.sh. It prints each request it gets as one line. --fail makes an exchange\n"
    "(authorize, exchange, refresh, scores, list) fail as MODE (401, 500, hang, malformed, huge, shape,\n"
    "ok); --control reads such switches as \"fail EXCHANGE MODE\" lines on standard input.\n"};
const char* g_program = "qn_site";

int Usage(const std::string& reason) { return tool::Refuse(g_program, SITE_USAGE, reason); }

}  // namespace

int main(int argc, char** argv) {
    if (argc > 0) g_program = argv[0];
    // A result of 0 or more is the exit code of a request that has been answered already; a
    // negative one means carry on.
    if (const int answered = tool::AnswerConventions(
            argc, argv, SITE_USAGE,
            {"--port N", "--client-id ID", "--client-secret S", "--game-token T", "--player NAME",
             "--expires-in SECONDS", "--score NAME=VALUE", "--text-scores", "--fail EXCHANGE=MODE", "--control"});
        answered >= 0)
        return answered;
    Options options;
    std::vector<std::pair<std::string, double>> seeded;
    std::vector<std::pair<std::string, std::string>> failures;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--text-scores") options.textScores = true;
        else if (arg == "--control") options.control = true;
        else if (!hasValue) return Usage(arg + " needs a value");
        else if (arg == "--port") options.port = std::atoi(argv[++i]);
        else if (arg == "--client-id") options.clientId = argv[++i];
        else if (arg == "--client-secret") options.clientSecret = argv[++i];
        else if (arg == "--game-token") options.gameToken = argv[++i];
        else if (arg == "--player") options.player = argv[++i];
        else if (arg == "--expires-in") options.expiresIn = std::atoi(argv[++i]);
        else if (arg == "--score" || arg == "--fail") {
            const std::string pair = argv[++i];
            // Split at the first "=", so a player name cannot contain one.
            const size_t eq = pair.find('=');
            if (eq == std::string::npos) return Usage(arg + " takes NAME=VALUE");
            if (arg == "--score") seeded.emplace_back(pair.substr(0, eq), std::atof(pair.c_str() + eq + 1));
            else failures.emplace_back(pair.substr(0, eq), pair.substr(eq + 1));
        } else {
            return Usage("unknown argument " + arg);
        }
    }
    const bool control = options.control;
    Site s(options);
    for (const auto& [player, value] : seeded) s.AddScore(player, value);
    // Checked before the server is made, so a misspelt switch ends the program without opening a
    // port.
    for (const auto& [exchange, mode] : failures)
        if (!s.SetFailure(exchange, mode)) return Usage("no failure " + exchange + "=" + mode);
    // The handler holds a reference to s, which is declared first and so outlives the server.
    site::Server server(options.port, [&](const Request& r) { return s.Handle(r); });
    if (server.Port() == 0) {
        std::fprintf(stderr, "qn_site: cannot listen on 127.0.0.1:%d\n", options.port);
        return 1;
    }
    g_server = &server;
    std::signal(SIGINT, StopOnSignal);
    std::signal(SIGTERM, StopOnSignal);
    // Without this, a closed reader on standard output would end the process at the next
    // PrintLine.
    std::signal(SIGPIPE, SIG_IGN);
    // The socket is already listening here and the line gives the real port, so a test that asked
    // for port 0 can read it and connect at once.
    PrintLine("qn_site: listening on http://127.0.0.1:" + std::to_string(server.Port()));
    // Detached because getline may block for ever, and a join would then keep the process from
    // ending after a signal.
    if (control) std::thread(ReadCommands, &s).detach();
    server.Run();
    // The command reader may still wait on its input: leave without running anything after it.
    std::fflush(stdout);
    // Returning from main would destroy the site, the server and the static tables while the
    // reader thread may still use them. _exit skips that, and it skips the stdio flush as well,
    // hence the fflush before it.
    _exit(0);
}
