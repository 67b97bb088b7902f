#include "support/fake_google.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>

#include "platform/atomic_file.h"
#include "support/server_script.h"

namespace postlift::test {
namespace {

const char* AnswerName(FakeGoogleAnswer answer) {
    switch (answer) {
        case FakeGoogleAnswer::Google:
            return "google";
        case FakeGoogleAnswer::NotJson:
            return "not-json";
        case FakeGoogleAnswer::ServerError:
            return "server-error";
        case FakeGoogleAnswer::Hang:
            return "hang";
    }
    // Reached only by a value outside the enumerators. The switch has no default, so that
    // compilers can warn when a new enumerator lacks a case.
    return "google";
}

std::vector<std::string> StartArguments(const std::filesystem::path& stateDir, const FakeGoogleOptions& options) {
    // "--name=value": a value beginning with "-" stays a value.
    std::vector<std::string> args{"start",
                                  "--state=" + stateDir.string(),
                                  "--owner-pid=" + std::to_string(options.ownerPid.value_or(::getpid())),
                                  "--client-id=" + options.clientId,
                                  "--client-secret=" + options.clientSecret,
                                  "--code=" + options.code,
                                  "--refresh-token=" + options.refreshToken,
                                  "--access-token=" + options.accessToken,
                                  "--user=" + options.user,
                                  "--redirect-uri=" + options.redirectUri,
                                  std::string("--answer=") + AnswerName(options.answer)};
    // An empty verifier leaves its option out, whereas an empty redirect URI is still passed as
    // "--redirect-uri=", which accepts any.
    if (!options.codeVerifier.empty()) args.push_back("--code-verifier=" + options.codeVerifier);
    if (options.anyCodeVerifier) args.push_back("--any-code-verifier");
    return args;
}

// The file fake_google.py answers the feed from.
std::string FeedAnswerFile(FakeGoogle::ContactFeed feed, const std::string& pageToken) {
    // Every feed and page has a file of its own, so setting one leaves the others alone.
    // PeopleConnections with page token "p2" gives "people-connections-feed-p2.answer", without a
    // token "people-connections-feed.answer".
    const char* name = "contacts";
    if (feed == FakeGoogle::ContactFeed::Groups) name = "groups";
    if (feed == FakeGoogle::ContactFeed::PeopleGroups) name = "people-groups";
    if (feed == FakeGoogle::ContactFeed::PeopleConnections) name = "people-connections";
    return std::string(name) + "-feed" + (pageToken.empty() ? "" : "-" + pageToken) + ".answer";
}

// Refuses control characters, line breaks among them, and bytes above 0x7E, whether char is signed
// or not. Empty text passes.
bool IsPrintableAscii(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= ' ' && c <= '~'; });
}

// Keeps order and repeated names, which a map would lose. A short entry or a value that is not a
// string throws a json exception, which Requests catches.
std::vector<std::pair<std::string, std::string>> Pairs(const nlohmann::json& list) {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const auto& pair : list) pairs.emplace_back(pair.at(0).get<std::string>(), pair.at(1).get<std::string>());
    return pairs;
}

}  // namespace

// The members are destroyed after this body, so the state folder still exists while the stop
// command looks for the server in it.
FakeGoogle::~FakeGoogle() {
    if (!Stop()) ADD_FAILURE() << "fake Google in " << m_stateDir << " did not stop: " << m_lastError;
}

bool FakeGoogle::Start(const FakeGoogleOptions& options) {
    // m_folder is never reset, so a second start is refused even after Stop or a failed first
    // start.
    if (m_folder) {
        m_lastError = "this server was started before";
        return false;
    }
    m_folder = std::make_unique<TempFolder>();
    m_stateDir = m_folder->Path();
    // A start that fails late may leave the server behind; `stop` finds it through the state folder.
    m_running = true;
    nlohmann::json answer;
    if (!RunCommand(StartArguments(m_stateDir, options), answer)) return false;
    // at() throws for a missing key and get() for a wrong type. Values read before the throw stay
    // in the members, so the getters count only after Start has returned true.
    try {
        m_port = answer.at("port").get<std::uint16_t>();
        m_baseUrl = answer.at("base_url").get<std::string>();
        m_caFile = answer.at("ca_file").get<std::string>();
        m_requestLog = answer.at("request_log").get<std::string>();
        m_introspectionUrl = answer.at("introspection_url").get<std::string>();
    } catch (const nlohmann::json::exception& error) {
        m_lastError = std::string("unexpected answer from fake_google.py start: ") + error.what();
        return false;
    }
    return true;
}

bool FakeGoogle::Stop() {
    if (!m_running) return true;
    nlohmann::json answer;
    if (!RunCommand({"stop", "--state=" + m_stateDir.string()}, answer)) return false;
    // Cleared only after the script succeeded, so after a failed stop a later call, at the latest
    // the destructor's, tries again.
    m_running = false;
    return true;
}

// Reads the whole log anew on each call. A log that cannot be opened, as before Start, gives an
// empty list. A line that cannot be parsed fails the test but is skipped, so the requests after it
// are still returned.
std::vector<FakeGoogleRequest> FakeGoogle::Requests() const {
    std::vector<FakeGoogleRequest> requests;
    std::ifstream log(m_requestLog);
    std::string line;
    while (std::getline(log, line)) {
        try {
            const auto entry = nlohmann::json::parse(line);
            requests.push_back({entry.at("method").get<std::string>(), entry.at("path").get<std::string>(),
                                entry.at("query").get<std::string>(), entry.at("content_type").get<std::string>(),
                                entry.at("body").get<std::string>(), Pairs(entry.at("form")),
                                Pairs(entry.at("headers"))});
        } catch (const nlohmann::json::exception& error) {
            ADD_FAILURE() << "unreadable line in " << m_requestLog << ": " << error.what() << "\n" << line;
        }
    }
    return requests;
}

bool FakeGoogle::SetContactFeed(ContactFeed feed, int status, const std::string& body, const std::string& contentType,
                                const std::string& pageToken) {
    if (m_stateDir.empty()) {
        m_lastError = "the server was not started";
        return false;
    }
    // The token becomes part of a file name, so "/" and "." must not pass: "a/b" would name a file
    // in another folder. An empty token passes and selects the answer for requests without a page.
    const bool tokenSafe = std::all_of(pageToken.begin(), pageToken.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_';
    });
    if (status < 200 || status > 599 || !IsPrintableAscii(contentType) || !tokenSafe) {
        m_lastError = "no status 200..599, a content type that is not printable ASCII, or an odd page token";
        return false;
    }
    // Replaced whole: the server reads the file on every request, possibly while it is being written.
    const std::string head = nlohmann::json{{"status", status}, {"content_type", contentType}}.dump();
    // The head is a single line, as dump() without indentation writes no line breaks and escapes
    // those inside strings. The first "\n" therefore ends it, and the body may hold any bytes.
    if (!platform::ReplaceFileAtomically(m_stateDir / FeedAnswerFile(feed, pageToken), head + "\n" + body)) {
        m_lastError = "cannot write the feed's answer into " + m_stateDir.string();
        return false;
    }
    return true;
}

bool FakeGoogle::RunCommand(const std::vector<std::string>& args, nlohmann::json& answer) {
    return RunServerCommand("fake_google.py", args, answer, m_lastError);
}

}  // namespace postlift::test
