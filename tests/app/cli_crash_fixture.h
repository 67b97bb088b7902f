#pragma once
// A folder of mail files that postlift-cli runs cut short have uploaded, and what to check afterwards: each
// message on the server once and byte for byte, and nothing of ours left behind.

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/cli_fixture.h"
#include "platform/file_lock.h"

namespace postlift::test {

// What a mailbox holds against the files it should hold.
struct Census {
    int lost = 0;        // files whose message is not there
    int duplicates = 0;  // messages beyond the first of a file
    int foreign = 0;     // messages that are no file's bytes: torn or changed on the way
};

class CliCrash : public Cli {
public:
    static constexpr int kFiles = 300;

    // The mail files by name: half with a Message-ID, half found by size and date after a crash.
    static std::map<std::string, std::string> MailFiles() {
        std::map<std::string, std::string> files;
        for (int i = 1; i <= kFiles; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "%04d.eml", i);
            const std::string id = i % 2 == 0 ? "Message-ID: <" + std::to_string(i) + "@example.jp>\r\n" : "";
            files[name] = Message("Return-Path: <a@example.jp>\r\n" + id + "Date: Tue, 01 Jun 2010 08:05:09 +0900\r\n" +
                                      "Subject: mail " + std::to_string(i) + "\r\n",
                                  std::string(1000 + i, 'x') + "\r\n");
        }
        return files;
    }

    void WriteFolder() const {
        for (const auto& [name, bytes] : MailFiles()) WriteMail(name, bytes);
    }

    Census Count(const std::string& box) {
        const auto inspection = Inspect(box);
        const auto* mailbox = inspection.Find(box);
        std::map<std::string, int> stored;
        if (mailbox != nullptr) {
            for (const auto& message : mailbox->messages) ++stored[message.bytes];
        }
        Census census;
        int matched = 0;
        for (const auto& [name, bytes] : MailFiles()) {
            const auto found = stored.find(bytes);
            if (found == stored.end()) {
                ++census.lost;
                continue;
            }
            census.duplicates += found->second - 1;
            matched += found->second;
        }
        const int total = mailbox != nullptr ? static_cast<int>(mailbox->messages.size()) : 0;
        census.foreign = total - matched;
        return census;
    }

    void ExpectEachFileOnce(const std::string& box) {
        const Census census = Count(box);
        EXPECT_EQ(census.lost, 0) << "lost messages";
        EXPECT_EQ(census.duplicates, 0) << "messages sent twice";
        EXPECT_EQ(census.foreign, 0) << "messages that are no file's bytes";
    }

    // Our temporary files, temporary folders and lock files, once no run is left.
    std::vector<std::string> Leftovers(const std::vector<std::filesystem::path>& folders) const {
        std::vector<std::string> found;
        std::vector<std::filesystem::path> all = {MailFolder(), m_folder.Path(), platform::GetLockDirectory()};
        all.insert(all.end(), folders.begin(), folders.end());
        for (const auto& folder : all) {
            std::error_code error;
            for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
                const std::string name = entry.path().filename().string();
                if (name.find(".tmp") != std::string::npos || name.rfind("postlift_", 0) == 0 ||
                    name.rfind(".postlift_", 0) == 0 || name.find(".lock") != std::string::npos) {
                    found.push_back(entry.path().string());
                }
            }
        }
        return found;
    }
};

}  // namespace postlift::test
