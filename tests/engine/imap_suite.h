#pragma once
// An engine against a real Dovecot, with an independent IMAP client to check what the server stored.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine_fixture.h"
#include "support/dovecot_suite.h"
#include "support/imap_probe.h"
#include "support/scoped_env.h"

namespace postlift::test {

inline const DovecotUser kUser{"tester", "secret pass"};
inline constexpr std::uint64_t kMaxMailSize = 64 * 1024;

inline std::string Message(const std::string& headers, const std::string& body = "hello\r\n") {
    return headers + "\r\n" + body;
}

// A received message (it has a Return-Path) with a date and the given subject.
inline std::string Received(const std::string& subject) {
    return Message("Return-Path: <a@example.jp>\r\nDate: Tue, 01 Jun 2010 08:05:09 +0900\r\nSubject: " + subject +
                   "\r\n");
}

// One Dovecot per suite; each test uploads into mailboxes of its own so that tests stay independent.
template <typename Derived>
class ImapSuite : public DovecotSuite<Derived>, public EngineHarness {
public:
    static DovecotOptions Options() {
        DovecotOptions options;
        options.users = {kUser};
        options.maxMailSize = kMaxMailSize;
        options.literalPlus = Derived::kLiteralPlus;
        return options;
    }

    void SetUp() override {
        DovecotSuite<Derived>::SetUp();
        if (this->IsSkipped() || this->HasFatalFailure()) return;
        m_trust = std::make_unique<ScopedEnv>("SSL_CERT_FILE", Server().CaFile().string());
        std::filesystem::create_directory(MailFolder());
        Record();
    }
    void TearDown() override { StopEngine(); }

    // A fresh engine, configured and recorded like the first.
    void RenewEngine() {
        ResetEngine();
        Record();
    }

    // Configures the engine and records its item states and the end of its upload passes.
    void Record() {
        Configure(kUser.password);
        m_engine->OnFileUploadState = [this](TWorkerThread&, TEmlFileItem& item, int32_t state, int64_t, int64_t) {
            const std::lock_guard lock(m_eventMutex);
            m_states.emplace_back(item.SrcFileName(), state);
        };
        m_engine->OnEndOfExecute = [this](TWorkerThread&, bool threadDone) { m_uploadDone = threadDone; };
    }

    static DovecotServer& Server() { return DovecotSuite<Derived>::Server(); }
    std::filesystem::path MailFolder() const { return m_folder / "mail"; }
    void WriteMail(const std::string& name, const std::string& bytes) { WriteBytes(MailFolder() / name, bytes); }

    void Configure(const std::string& password) { Configure(*m_engine, password); }
    void Configure(TPostliftClass& engine, const std::string& password) const {
        engine.SetImap4Host({"127.0.0.1", kUser.name, password, Server().Port(), false});
        engine.SetDataFolder(MailFolder().string());
        engine.SetIncludeSkipFile(true);
        engine.SetRetryCount(3);
        engine.SetLabelRcv("INBOX");
        engine.SetLabelSnd("INBOX");
    }

    // The source names of the last listing, in list order.
    std::vector<std::string> Listed() const {
        std::vector<std::string> names;
        for (const auto& item : m_engine->EmlFileList()) names.push_back(item->SrcFileName());
        return names;
    }

    void CreateMailboxes(const std::vector<std::string>& names) {
        ASSERT_TRUE(Server().CreateMailboxes(kUser.name, names)) << Server().LastError();
    }

    // A whole run as the program does it: the listing run, with the upload started as soon as the list is
    // complete, so that both passes run side by side.
    void ListAndUpload() {
        m_engine->OnFileList = [this](TWorkerThread&, TEmlFileList&) {
            m_dispatcher.Post([this] { m_engine->Execute_FileUpload(); });
        };
        m_engine->Execute_FileList();
        RunUntilIdle();
    }

    ImapInspection Inspect() {
        ImapProbe inspector({Server().Port(), Server().CaFile(), kUser.name, kUser.password, {}});
        ImapInspection inspection;
        EXPECT_TRUE(inspector.Inspect(true, inspection)) << inspector.LastFailure().message;
        return inspection;
    }

    std::vector<int32_t> StatesOf(const std::string& name) {
        const std::lock_guard lock(m_eventMutex);
        std::vector<int32_t> states;
        for (const auto& [file, state] : m_states) {
            if (file == name) states.push_back(state);
        }
        return states;
    }

    // Mail files 01.eml ... into the folder, each to go to box.
    std::vector<std::string> WriteMails(const std::string& box, int count) {
        CreateMailboxes({box});
        m_engine->SetLabelRcv(box);
        std::vector<std::string> names;
        for (int i = 1; i <= count; ++i) {
            names.push_back((i < 10 ? "0" : "") + std::to_string(i) + ".eml");
            WriteMail(names.back(), Received(box + " " + names.back()));
        }
        return names;
    }

    // Each file is in box exactly once, and nothing else is.
    void ExpectEachStoredOnce(const std::string& box, const std::vector<std::string>& names) {
        const auto inspection = Inspect();
        const auto* mailbox = inspection.Find(box);
        ASSERT_NE(mailbox, nullptr);
        EXPECT_EQ(mailbox->messages.size(), names.size());
        for (const auto& name : names) {
            const std::string bytes = ReadBytes(MailFolder() / name);
            EXPECT_EQ(std::count_if(mailbox->messages.begin(), mailbox->messages.end(),
                                    [&](const InspectedMessage& m) { return m.bytes == bytes; }),
                      1)
                << name;
        }
    }

    bool HasStatus(const std::string& text) {
        const auto texts = StatusTexts();
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }

    std::unique_ptr<ScopedEnv> m_trust;
    std::mutex m_eventMutex;
    std::vector<std::pair<std::string, int32_t>> m_states;
    std::optional<bool> m_uploadDone;
};

}  // namespace postlift::test
