/*
 * Drives imap_probe.py, one script run per operation, and turns its JSON answers into typed
 * results. Inspect, Append and Delete each build their own options and pass them to Run, which
 * adds the account's connection details and sorts the outcome into an answer or a failure. Inspect
 * then converts the answer into mailboxes and messages, decoding message bytes from base64 when
 * they are present. The failure record is shared: each Run clears it, so it describes the latest
 * operation only.
 */
#include "support/imap_probe.h"

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "support/server_script.h"

namespace postlift::test {
namespace {

// Maps the script's error word to the enum. A word not in the table counts as Script, so an
// unfamiliar answer still shows up as a failure.
InspectError ErrorOfKind(const std::string& kind) {
    static const std::array<std::pair<std::string_view, InspectError>, 5> kKinds{{
        {"connection", InspectError::Connection},
        {"certificate", InspectError::Certificate},
        {"login", InspectError::Login},
        {"imap", InspectError::Imap},
        {"file", InspectError::File},
    }};
    const auto* found = std::find_if(kKinds.begin(), kKinds.end(), [&](const auto& row) { return row.first == kind; });
    return found == kKinds.end() ? InspectError::Script : found->second;
}

// Standard base64 with padding, as Python's b64encode writes it. Throws on anything else.
std::string DecodeBase64(std::string_view text) {
    static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    if (text.size() % 4 != 0) {
        throw std::invalid_argument("base64 length is not a multiple of 4");
    }
    std::string bytes;
    // A queue of bits not yet written out: each character adds 6 and each full 8 leave as a byte.
    // Older bits shifted off the top have already been used, so the 32-bit width suffices for any
    // length.
    std::uint32_t bits = 0;
    int bitCount = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '=') {
            if (i + 2 < text.size()) {
                throw std::invalid_argument("base64 padding before the end");
            }
            continue;
        }
        const auto value = kAlphabet.find(text[i]);
        if (value == std::string_view::npos) {
            throw std::invalid_argument("not a base64 character");
        }
        bits = (bits << 6) | static_cast<std::uint32_t>(value);
        bitCount += 6;
        // "TWFu" shows the steps: T (19) leaves 6 bits waiting, W (22) makes 12, so the top 8 go
        // out as 77, "M", and 4 remain for the next character.
        if (bitCount >= 8) {
            bitCount -= 8;
            bytes.push_back(static_cast<char>((bits >> bitCount) & 0xFF));
        }
    }
    return bytes;
}

// Every field but "raw" is required; a missing or mistyped one throws, and so does bad base64.
// Inspect catches both.
InspectedMessage ParseMessage(const nlohmann::json& json) {
    InspectedMessage message;
    message.uid = json.at("uid").get<std::uint32_t>();
    message.internalDate = json.at("internal_date").get<std::string>();
    message.internalDateUtc = json.at("internal_date_utc").get<std::string>();
    message.flags = json.at("flags").get<std::vector<std::string>>();
    message.size = json.at("size").get<std::uint64_t>();
    message.sha256 = json.at("sha256").get<std::string>();
    if (json.contains("raw")) {
        message.bytes = DecodeBase64(json.at("raw").get<std::string>());
    }
    return message;
}

}  // namespace

// The pointer refers into the mailboxes vector, so it is valid only while that vector lives and is
// not changed.
const InspectedMailbox* ImapInspection::Find(std::string_view name) const {
    const auto found = std::find_if(mailboxes.begin(), mailboxes.end(),
                                    [&](const InspectedMailbox& mailbox) { return mailbox.name == name; });
    return found == mailboxes.end() ? nullptr : &*found;
}

bool ImapProbe::Inspect(bool withBytes, ImapInspection& inspection, const std::string& onlyMailbox) {
    std::vector<std::string> options;
    if (withBytes) options.push_back("--raw");
    if (!onlyMailbox.empty()) options.push_back("--mailbox=" + onlyMailbox);
    nlohmann::json answer;
    if (!Run("inspect", options, answer)) {
        return false;
    }
    try {
        // Filled apart from the caller's object and moved over only once the whole answer has been
        // read, so a failure halfway leaves inspection as it was.
        ImapInspection result;
        result.greetingCapabilities = answer.at("greeting_capabilities").get<std::vector<std::string>>();
        result.capabilities = answer.at("capabilities").get<std::vector<std::string>>();
        for (const auto& box : answer.at("mailboxes")) {
            InspectedMailbox mailbox;
            mailbox.name = box.at("name").get<std::string>();
            mailbox.attributes = box.at("attributes").get<std::vector<std::string>>();
            for (const auto& message : box.at("messages")) {
                mailbox.messages.push_back(ParseMessage(message));
            }
            result.mailboxes.push_back(std::move(mailbox));
        }
        inspection = std::move(result);
    } catch (const std::exception& error) {
        m_failure = {InspectError::Script, std::string("unexpected answer from imap_probe.py: ") + error.what(), 0};
        return false;
    }
    return true;
}

bool ImapProbe::Append(const std::string& mailbox, const std::filesystem::path& file, const std::string& date,
                       const std::string& flags, std::uint32_t& uid) {
    std::vector<std::string> options{"--mailbox=" + mailbox, "--file=" + file.string()};
    if (!date.empty()) {
        options.push_back("--date=" + date);
    }
    if (!flags.empty()) {
        options.push_back("--flags=" + flags);
    }
    nlohmann::json answer;
    if (!Run("append", options, answer)) {
        return false;
    }
    // The message is stored by now, so a missing UID, or one that is not an unsigned number, gives
    // 0 and not a failure.
    const auto given = answer.find("uid");
    uid = given != answer.end() && given->is_number_unsigned() ? given->get<std::uint32_t>() : 0;
    return true;
}

bool ImapProbe::Delete(const std::string& mailbox, const std::vector<std::uint32_t>& uids) {
    std::string set;
    // Joins the UIDs with commas: {3, 7, 12} becomes "3,7,12".
    for (const std::uint32_t uid : uids) set += (set.empty() ? "" : ",") + std::to_string(uid);
    nlohmann::json answer;
    return Run("delete", {"--mailbox=" + mailbox, "--uids=" + set}, answer);
}

// Returns true only for exit code 0, and answer is written only then. A script that could not be
// run gives a Script failure; any other exit code is expected to come with JSON naming the kind of
// error.
bool ImapProbe::Run(const std::string& command, const std::vector<std::string>& options, nlohmann::json& answer) {
    m_failure = {};
    std::vector<std::string> args{command, "--port=" + std::to_string(m_account.port),
                                  "--ca-file=" + m_account.caFile.string(), "--user=" + m_account.user,
                                  "--password=" + m_account.password};
    if (!m_account.serverName.empty()) {
        args.push_back("--server-name=" + m_account.serverName);
    }
    args.insert(args.end(), options.begin(), options.end());
    ScriptAnswer reply;
    std::string error;
    if (!RunServerScript("imap_probe.py", args, reply, error)) {
        m_failure = {InspectError::Script, error, 0};
        return false;
    }
    if (reply.exitCode == 0) {
        answer = std::move(reply.json);
        return true;
    }
    try {
        // "error" and "message" must be present, while "verify_code" falls back to 0. If reading
        // them throws, the record is replaced by a Script failure, so a failed run never leaves it
        // empty.
        m_failure = {ErrorOfKind(reply.json.at("error").get<std::string>()),
                     reply.json.at("message").get<std::string>(), reply.json.value("verify_code", 0)};
    } catch (const nlohmann::json::exception& jsonError) {
        m_failure = {InspectError::Script, std::string("unexpected failure answer: ") + jsonError.what(), 0};
    }
    return false;
}

std::string WithCrLf(const std::string& bytes) {
    std::string wire;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Only a LF without a CR before it gains one, so "a\nb\r\n" becomes "a\r\nb\r\n" and text
        // already in wire form passes unchanged. The i == 0 test keeps a leading LF from reading
        // before the start.
        if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r')) wire += '\r';
        wire += bytes[i];
    }
    return wire;
}

}  // namespace postlift::test
