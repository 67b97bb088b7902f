#pragma once
// APPENDs sent ahead of their answers, on one connection or spread over several (lanes). The messages of
// consecutive items bound for the same mailbox join one MULTIAPPEND command when the server has it; answers come
// back per item, in upload order, whichever lane carried them.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "net/imap_client.h"

class TEmlFileItem;
struct TEmlFileMessage;

namespace postlift::engine {

// The APPEND form of an item of one message, and of one message of a file of several.
[[nodiscard]] net::AppendMessage AppendMessageOf(const TEmlFileItem& item);
[[nodiscard]] net::AppendMessage AppendMessageOf(const TEmlFileMessage& message);

class AppendPipeline {
public:
    struct Limits {
        std::size_t inFlight = 64;                       // messages sent and not answered, over all lanes
        std::size_t batchMessages = 16;                  // per command, with MULTIAPPEND
        std::int64_t batchBytes = 1024 * 1024;           // per command; a larger message is a command of its own
        std::int64_t largestMessage = 16 * 1024 * 1024;  // larger ones do not go through the pipeline
    };

    // How the messages of an item fared.
    enum class Outcome {
        Uploaded,
        Refused,       // a command of this item's message alone was refused: one attempt of the item
        BatchRefused,  // a batch with other items' messages was refused: each must be tried on its own
        NotSent,       // some of its messages were dropped unsent
    };
    struct Answered {
        TEmlFileItem* item = nullptr;
        Outcome outcome = Outcome::Uploaded;
        std::string code;          // of a refusal: the reply code, or our reason when it was refused before sending
        std::string text;          // of a refusal: the server's words, or our reason
        std::string responseCode;  // of a server's refusal: what its brackets held
        // The first item of a refused batch, which carries the batch's refusal (a throttle is taken once for it).
        bool leadsBatch = false;
    };

    // lanes: logged-in sessions to the same server, at least one; commands go to them in turn, skipping a lane
    // still busy with its answers.
    AppendPipeline(std::vector<net::ImapClient*> lanes, Limits limits);

    // Another logged-in session to the same server, from the next command on; the messages in flight are then
    // shared among one lane more.
    void AddLane(net::ImapClient& lane);

    // Whether each of the item's messages not on the server yet is small enough. A stop waits for a message under
    // way while others are in flight (their answers must be read), so a very large one goes alone, where a stop
    // can abandon it at once.
    [[nodiscard]] bool Takes(TEmlFileItem& item) const;
    // Queues the item's messages not on the server yet, sending each batch once it is full and reading answers
    // while the window is full; a message too large for a batch goes at once, reporting to progress.
    // Disconnected ends the pipeline; the items sent keep their unknown outcome.
    [[nodiscard]] net::ImapStatus Add(TEmlFileItem& item, const net::TransferProgress& progress = {});
    // Sends the batch being gathered.
    [[nodiscard]] net::ImapStatus SendQueued();
    // Forgets the batch being gathered, unsent.
    void DropQueued();
    // Waits for the answer to the oldest command in flight.
    [[nodiscard]] net::ImapStatus ReadAnswer() { return ReadAnswer(m_commands.front().lane); }
    [[nodiscard]] bool CommandsInFlight() const { return !m_commands.empty(); }
    // The oldest item whose answers are all in, taken off the pipeline.
    [[nodiscard]] std::optional<Answered> NextAnswered();

private:
    struct Unit {
        std::uint64_t entry = 0;
        TEmlFileMessage* message = nullptr;  // null for an item of one message
        std::string mailbox;
        net::AppendMessage append;
        std::int64_t size = 0;
    };
    struct Command {
        std::size_t lane = 0;
        std::string tag;  // each lane numbers its tags itself
        std::vector<Unit> units;
    };
    struct Entry {
        TEmlFileItem* item = nullptr;
        std::size_t unanswered = 0;
        bool refused = false;
        bool batchRefused = false;
        bool dropped = false;
        std::string code;
        std::string text;
        std::string responseCode;
        bool leadsBatch = false;
    };

    [[nodiscard]] std::vector<Unit> UnitsOf(TEmlFileItem& item, std::uint64_t entry) const;
    [[nodiscard]] net::ImapStatus SendBatch();
    [[nodiscard]] net::ImapStatus SendCommand(std::vector<Unit> units, const net::TransferProgress& progress);
    [[nodiscard]] net::ImapStatus ReadAnswer(std::size_t lane);
    // The next lane in turn that can take the units now, if any.
    [[nodiscard]] std::optional<std::size_t> LaneWithRoomFor(const std::vector<Unit>& units) const;
    // Reads the answer of whichever lane gives one first.
    [[nodiscard]] net::ImapStatus ReadAnyAnswer();
    void TakeOutcome(const std::vector<Unit>& units, net::ImapStatus status, const std::string& code,
                     const std::string& text, const std::string& responseCode = {});
    [[nodiscard]] Entry& EntryOf(std::uint64_t number) { return m_entries[number - m_firstEntry]; }

    std::vector<net::ImapClient*> m_lanes;
    Limits m_limits;
    std::size_t m_laneInFlight;  // messages in flight per lane at most
    std::size_t m_nextLane = 0;
    std::deque<Entry> m_entries;  // items added and not handed back, in upload order
    std::uint64_t m_firstEntry = 0;
    std::vector<Unit> m_batch;
    std::int64_t m_batchBytes = 0;
    std::deque<Command> m_commands;               // in flight, oldest first
    std::vector<std::size_t> m_messagesInFlight;  // per lane
};

}  // namespace postlift::engine
