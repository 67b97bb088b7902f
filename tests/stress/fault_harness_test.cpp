// The fault harness: postlift-cli uploads 300 files and is cut short at a random moment, by SIGKILL, by Ctrl+C, by
// the server's IMAP process dying, by the network dropping the connection, by SIGKILL over a slow link with the
// resume started at once (while the dead run's last APPENDs still reach the server), or by SIGINT or SIGTERM while
// a message the server refused waits for its retry; then it resumes to the end. After each
// trial the server must hold every file's message once and byte for byte, no progress, settings or backup file may
// be torn, nothing of ours may be left behind, and no source file may have been moved or deleted before its
// message was on the server.
//
// POSTLIFT_STRESS_TRIALS sets the number of trials (default 10, the short version in `make test`); the fault kinds
// take turns. `make stress` runs 100 of each. The last line printed gives the totals.

#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <random>
#include <set>
#include <thread>

#include "app/cli_child.h"
#include "app/cli_crash_fixture.h"
#include "engine/progress/progress_files.h"
#include "platform/ini_file.h"
#include "support/cutting_proxy.h"
#include "support/ftp_server.h"
#include "support/server_availability.h"
#include "support/test_schedule.h"

namespace postlift::test {
namespace {

enum class Fault { Kill, Interrupt, ServerDies, ConnectionDrops, KillOnASlowLink, RefusedThenSignal };
// A run on a heavily loaded machine may take many times its usual second; the limit only keeps a hung one from
// stalling the harness.
constexpr auto kRunLimit = std::chrono::minutes(5);
constexpr int kFaultKinds = 6;
// A slow uplink: what the killed run wrote reaches the server seconds after it died.
constexpr std::uint64_t kSlowLinkBytesPerSecond = 120000;
// A file the server refuses (over its size limit), among the others; it must end on the skip list.
constexpr char kRefusedFile[] = "0150x.eml";

const char* NameOf(Fault fault) {
    switch (fault) {
        case Fault::Kill:
            return "SIGKILL";
        case Fault::Interrupt:
            return "SIGINT";
        case Fault::ServerDies:
            return "imap process killed";
        case Fault::ConnectionDrops:
            return "connection dropped";
        case Fault::KillOnASlowLink:
            return "SIGKILL on a slow link, resumed at once";
        case Fault::RefusedThenSignal:
            return "a refused message's retry cut short by a signal";
    }
    return "";
}

// What the checks found over all trials.
struct Totals {
    int trials = 0;
    int lost = 0;
    int duplicates = 0;
    int torn = 0;
    int debris = 0;
    int early = 0;  // source files moved or deleted before their message was on the server

    void Add(const Totals& trial) {
        lost += trial.lost;
        duplicates += trial.duplicates;
        torn += trial.torn;
        debris += trial.debris;
        early += trial.early;
    }
    [[nodiscard]] bool Clean() const { return lost + duplicates + torn + debris + early == 0; }
};

std::ostream& operator<<(std::ostream& out, const Totals& found) {
    return out << "files lost " << found.lost << ", duplicates " << found.duplicates << ", torn files " << found.torn
               << ", debris " << found.debris << ", moved or deleted early " << found.early;
}

class FaultHarness : public CliCrash {
public:
    void SetUp() override {
        CliCrash::SetUp();
        if (this->IsSkipped() || this->HasFatalFailure()) return;
        FtpServerOptions vsftpd;
        vsftpd.daemon = FtpDaemon::Vsftpd;
        POSTLIFT_START_SERVER(m_ftp, vsftpd);
        // The runs' temporary files go to a folder of the harness's own, checked for debris (the FTP server has
        // made its own by now: the vsftpd user must reach it).
        m_tmpdir = std::make_unique<ScopedEnv>("TMPDIR", m_tmp.Path().string());
        m_proxy = std::make_unique<CuttingProxy>(Server().Port());
        Configure(kUser.password, "INBOX");
        const std::vector<std::vector<std::string>> ftpSettings = {{"Ftp", "Host", "127.0.0.1"},
                                                                   {"Ftp", "Port", std::to_string(m_ftp.Port())},
                                                                   {"Ftp", "User", FtpServerOptions{}.user},
                                                                   {"Ftp", "Passive", "1"},
                                                                   {"Backup", "Folder", BackupFolder().string()}};
        for (const auto& setting : ftpSettings) {
            ASSERT_EQ(Run({"config", "set", setting[0], setting[1], setting[2]}).exitCode, 0);
        }
        SetSecret("Ftp", "Passwd", FtpServerOptions{}.password);
    }

    std::filesystem::path BackupFolder() const { return m_folder / "backup"; }

    // How long an uncut upload of the corpus takes and how many bytes it moves, so that the faults fall anywhere
    // in one.
    void MeasureRun() {
        ASSERT_TRUE(PrepareTrial("trial-0", false, 0));
        const auto started = std::chrono::steady_clock::now();
        ASSERT_EQ(Run({"--quiet", "upload"}).exitCode, 0);
        m_runTime = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        m_bytesOfARun = m_proxy->Relayed();
        ASSERT_GT(m_bytesOfARun, 0U);
    }

    // One trial: the files written anew into the source, a run cut short by the fault, a resume, the checks.
    Totals RunTrial(int number, Fault fault, std::mt19937& random) {
        const bool ftp = std::uniform_int_distribution<int>(0, 1)(random) == 1;
        const int backupType = std::uniform_int_distribution<int>(0, 3)(random);
        const std::string box = "trial-" + std::to_string(number);
        SCOPED_TRACE(box + ": " + NameOf(fault) + (ftp ? ", FTP source" : ", folder source") + ", backup type " +
                     std::to_string(backupType));
        Totals found;
        const bool refusal = fault == Fault::RefusedThenSignal;
        if (!PrepareTrial(box, ftp, backupType, refusal)) {
            ADD_FAILURE() << "the trial could not be set up";
            return found;
        }
        const auto source = ftp ? m_ftp.ExportDir() : MailFolder();

        CliChild child;
        if (fault == Fault::KillOnASlowLink) m_proxy->Throttle(kSlowLinkBytesPerSecond);
        if (!child.Start({POSTLIFT_CLI_PATH, "--ini", Ini().string(), "upload"}, "")) {
            ADD_FAILURE() << "postlift-cli did not start";
            return found;
        }
        Strike(fault, child, random);
        ProcessResult cut;
        (void)child.Finish(cut, kRunLimit);
        m_proxy->Disarm();
        found.early = SourcesGoneBeforeUpload(source, box);

        // Straight to the server, while the relay still carries what the dead run wrote.
        if (fault == Fault::KillOnASlowLink &&
            Run({"config", "set", "Imap4", "Port", std::to_string(Server().Port())}).exitCode != 0) {
            ADD_FAILURE() << "the resume could not be pointed at the server";
        }
        for (int resume = 0; resume < 3; ++resume) {
            const auto resumed = RunCli(Ini(), {"--quiet", "upload"}, kRunLimit);
            // The refused file fails every attempt of the resume too.
            if (resumed.exitCode == 0 || (refusal && resumed.exitCode == 1)) break;
            if (resume == 2) ADD_FAILURE() << "the resume did not complete: " << resumed.err;
        }
        m_proxy->Throttle(0);
        const Census census = Count(box);
        found.lost = census.lost + (refusal && !SkipListed(source, kRefusedFile) ? 1 : 0);
        found.duplicates = census.duplicates;
        found.torn = census.foreign + TornFiles(source, backupType);
        const auto debris = Leftovers({source, BackupFolder(), m_tmp.Path()});
        found.debris = static_cast<int>(debris.size());
        // A line a trial, so that a long run shows its progress and a cut-short one what it found.
        std::cout << box << ": " << NameOf(fault) << (ftp ? ", FTP source" : ", folder source") << ", backup type "
                  << backupType << ": " << found << std::endl;
        EXPECT_TRUE(found.Clean()) << found << "\n" << testing::PrintToString(debris) << "\n" << cut.err;
        return found;
    }

private:
    bool PrepareTrial(const std::string& box, bool ftp, int backupType, bool refusal = false) {
        if (!Server().CreateMailboxes(kUser.name, {box})) return false;
        std::error_code ignored;
        std::filesystem::remove_all(BackupFolder(), ignored);
        std::filesystem::create_directory(BackupFolder());
        for (const auto& folder : {MailFolder(), m_ftp.ExportDir()}) {
            for (const auto& entry : std::filesystem::directory_iterator(folder)) std::filesystem::remove(entry.path());
        }
        auto files = MailFiles();
        if (refusal) files[kRefusedFile] = Message("Subject: too large\r\n", std::string(kMaxMailSize + 1, 'x'));
        for (const auto& [name, bytes] : files) {
            if (ftp ? !m_ftp.PutFile(name, bytes) : (WriteMail(name, bytes), false)) return false;
        }
        const std::vector<std::vector<std::string>> settings = {
            {"EmlSend", "RcvLabel", box},
            {"EmlFile", "Place", ftp ? "1" : "0"},
            {"Backup", "BackupType", std::to_string(backupType)},
            // A retry, and so a wait before it, for the refused file.
            {"EmlSend", "RetryCount", refusal ? "3" : "1"},
            // The connection-drop trials go through the proxy; it relays every other trial untouched.
            {"Imap4", "Port", std::to_string(m_proxy->Port())},
        };
        for (const auto& setting : settings) {
            if (Run({"config", "set", setting[0], setting[1], setting[2]}).exitCode != 0) return false;
        }
        return true;
    }

    void Strike(Fault fault, CliChild& child, std::mt19937& random) {
        const auto at = std::uniform_int_distribution<long>(0, m_runTime.count())(random) * 1ms;
        if (fault == Fault::ConnectionDrops) {
            m_proxy->Arm(std::uniform_int_distribution<std::uint64_t>(0, m_bytesOfARun)(random));
            return;
        }
        if (fault == Fault::RefusedThenSignal) {
            if (!child.WaitForError("リトライを待機しています", kRunLimit)) ADD_FAILURE() << "no retry was awaited";
            child.Signal(std::uniform_int_distribution<int>(0, 1)(random) == 0 ? SIGINT : SIGTERM);
            return;
        }
        if (fault == Fault::KillOnASlowLink) {
            // While the first messages are still on their way, as a user gives up on a slow run.
            std::this_thread::sleep_for(std::uniform_int_distribution<long>(100, 900)(random) * 1ms);
            child.Signal(SIGKILL);
            return;
        }
        std::this_thread::sleep_for(at);
        switch (fault) {
            case Fault::Kill:
                child.Signal(SIGKILL);
                break;
            case Fault::Interrupt:
                child.Signal(SIGINT);
                break;
            case Fault::ServerDies:
                (void)Server().KillSessions();
                break;
            case Fault::ConnectionDrops:
            case Fault::KillOnASlowLink:
            case Fault::RefusedThenSignal:
                break;
        }
    }

    // Source files gone (moved or deleted by the finished-file action) whose message the server lacks.
    int SourcesGoneBeforeUpload(const std::filesystem::path& source, const std::string& box) {
        const auto inspection = Inspect(box);
        const auto* mailbox = inspection.Find(box);
        std::set<std::string> stored;
        if (mailbox != nullptr) {
            for (const auto& message : mailbox->messages) stored.insert(message.bytes);
        }
        int early = 0;
        for (const auto& [name, bytes] : MailFiles()) {
            if (!std::filesystem::exists(source / name) && !stored.contains(bytes)) ++early;
        }
        return early;
    }

    static bool SkipListed(const std::filesystem::path& source, const std::string& name) {
        std::vector<std::string> skipped;
        return engine::ReadSkipList(source / engine::kSkipListFileName, skipped) &&
               engine::SkipListContains(skipped, name);
    }

    // Progress files that do not read, a settings file that lost a value, backup copies that are not whole, moved
    // files that went nowhere.
    int TornFiles(const std::filesystem::path& source, int backupType) const {
        int torn = 0;
        engine::UploadMarkRecord record;
        if (!engine::ReadUploadMarkFile(source / engine::kUploadMarkFileName, record)) ++torn;
        std::vector<std::string> skipped;
        if (!engine::ReadSkipList(source / engine::kSkipListFileName, skipped)) ++torn;
        if (platform::IniFile(Ini()).ReadString("Imap4", "Host", "") != "127.0.0.1") ++torn;
        if (backupType == 1 || backupType == 2) {
            for (const auto& [name, bytes] : MailFiles()) {
                // A copy not made (the run was killed between recording a file and its action) leaves the file
                // where it was: only a copy that is not whole, or a moved file found nowhere, is damage.
                const auto copy = BackupFolder() / name;
                if (std::filesystem::exists(copy) ? ReadBytes(copy) != bytes
                                                  : !std::filesystem::exists(source / name)) {
                    ++torn;
                }
            }
        }
        return torn;
    }

    TempFolder m_tmp;
    std::unique_ptr<ScopedEnv> m_tmpdir;
    FtpServer m_ftp;
    std::unique_ptr<CuttingProxy> m_proxy;
    std::chrono::milliseconds m_runTime{};
    std::uint64_t m_bytesOfARun = 0;
};

TEST_F(FaultHarness, EveryFileOnceAfterFaultsAtRandomMoments) {
    // The trace names the schedule, so that a failing one can be replayed (POSTLIFT_TEST_SEED).
    const unsigned schedule = TestSeed();
    SCOPED_TRACE("schedule " + std::to_string(schedule));
    std::mt19937 random(schedule);
    ASSERT_NO_FATAL_FAILURE(MeasureRun());

    Totals totals;
    std::array<Totals, kFaultKinds> byKind{};
    const int trials = StressTrials(10);
    for (int trial = 1; trial <= trials; ++trial) {
        const auto fault = static_cast<Fault>(trial % kFaultKinds);
        const Totals found = RunTrial(trial, fault, random);
        totals.Add(found);
        byKind[static_cast<std::size_t>(fault)].Add(found);
        ++byKind[static_cast<std::size_t>(fault)].trials;
        ++totals.trials;
    }
    for (int kind = 0; kind < kFaultKinds; ++kind) {
        const Totals& each = byKind[static_cast<std::size_t>(kind)];
        std::cout << NameOf(static_cast<Fault>(kind)) << ": trials " << each.trials << ", " << each << '\n';
    }
    std::cout << "trials " << totals.trials << ", " << totals << std::endl;
    EXPECT_TRUE(totals.Clean());
}

}  // namespace
}  // namespace postlift::test
