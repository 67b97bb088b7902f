/*
 * Pairs target names with their functions in one constant table, handed out whole or searched by
 * exact name. The table has static storage, so the returned span and pointers stay valid for the
 * whole run.
 */
#include "fuzz/targets/fuzz_targets.h"

#include <algorithm>
#include <array>

namespace postlift::fuzz {
namespace {

// The size is explicit: a 17th entry does not compile until it is raised, and a dropped one leaves
// a null function.
constexpr std::array<FuzzTarget, 16> kTargets{{
    {"base64", FuzzBase64},
    {"cipher_container", FuzzCipherContainer},
    {"contact_feed", FuzzContactFeed},
    {"encoded_words", FuzzEncodedWords},
    {"file_masks", FuzzFileMasks},
    {"filter_line", FuzzFilterLine},
    {"ftp_listing", FuzzFtpListing},
    {"imap_list", FuzzImapList},
    {"imap_reply", FuzzImapReply},
    {"imap_utf7", FuzzImapUtf7},
    {"ini_text", FuzzIniText},
    {"mime_message", FuzzMimeMessage},
    {"oauth_answer", FuzzOAuthAnswer},
    {"people_api", FuzzPeopleApi},
    {"progress_files", FuzzProgressFiles},
    {"vmessage", FuzzVMessage},
}};

}  // namespace

std::span<const FuzzTarget> FuzzTargets() { return kTargets; }

const FuzzTarget* FindFuzzTarget(std::string_view name) {
    const auto* found = std::find_if(kTargets.begin(), kTargets.end(), [&](const auto& t) { return t.name == name; });
    return found == kTargets.end() ? nullptr : found;
}

}  // namespace postlift::fuzz
