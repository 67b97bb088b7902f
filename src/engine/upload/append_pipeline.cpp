#include "engine/upload/append_pipeline.h"

#include <algorithm>
#include <chrono>
#include <system_error>

#include "engine/core/eml_file_item.h"
#include "net/socket_wait.h"

namespace postlift::engine {

net::AppendMessage AppendMessageOf(const TEmlFileItem& item) {
    return {item.MsgDateStr(), item.UploadFileName(), item.Wire().holdsNul, item.Wire().bareLineFeeds};
}

net::AppendMessage AppendMessageOf(const TEmlFileMessage& message) {
    return {message.InternalDate.Text(), message.UploadFileName, message.Wire.holdsNul, message.Wire.bareLineFeeds};
}

AppendPipeline::AppendPipeline(std::vector<net::ImapClient*> lanes, Limits limits)
    : m_lanes(std::move(lanes)),
      m_limits(limits),
      m_laneInFlight(std::max<std::size_t>(limits.inFlight / m_lanes.size(), 1)),
      m_messagesInFlight(m_lanes.size(), 0) {
    // Without MULTIAPPEND every message is a command of its own.
    if (!m_lanes.front()->HasCapability("MULTIAPPEND")) m_limits.batchMessages = 1;
}

void AppendPipeline::AddLane(net::ImapClient& lane) {
    m_lanes.push_back(&lane);
    m_messagesInFlight.push_back(0);
    m_laneInFlight = std::max<std::size_t>(m_limits.inFlight / m_lanes.size(), 1);
}

std::vector<AppendPipeline::Unit> AppendPipeline::UnitsOf(TEmlFileItem& item, std::uint64_t entry) const {
    std::vector<Unit> units;
    if (item.Messages().empty()) {
        units.push_back({entry, nullptr, item.LabelName(), AppendMessageOf(item), item.Size()});
        return units;
    }
    for (auto& message : item.Messages()) {
        if (message.UploadDone) continue;
        // The copies of a file of several messages are sized one by one: the item's size is the whole file's.
        std::error_code error;
        const auto size = std::filesystem::file_size(message.UploadFileName, error);
        units.push_back({entry, &message, message.LabelName, AppendMessageOf(message),
                         error ? m_limits.largestMessage + 1 : static_cast<std::int64_t>(size)});
    }
    return units;
}

bool AppendPipeline::Takes(TEmlFileItem& item) const {
    const auto units = UnitsOf(item, 0);
    return !units.empty() && std::all_of(units.begin(), units.end(),
                                         [this](const Unit& unit) { return unit.size <= m_limits.largestMessage; });
}

net::ImapStatus AppendPipeline::Add(TEmlFileItem& item, const net::TransferProgress& progress) {
    const std::uint64_t number = m_firstEntry + m_entries.size();
    Entry entry;
    entry.item = &item;
    m_entries.push_back(std::move(entry));
    for (auto& unit : UnitsOf(item, number)) {
        const bool alone = unit.size > m_limits.batchBytes;
        if (!m_batch.empty() &&
            (alone || m_batch.front().mailbox != unit.mailbox || m_batch.size() >= m_limits.batchMessages ||
             m_batchBytes + unit.size > m_limits.batchBytes)) {
            if (const auto status = SendBatch(); status == net::ImapStatus::Disconnected) return status;
        }
        ++EntryOf(number).unanswered;
        if (alone) {
            std::vector<Unit> units;
            units.push_back(std::move(unit));
            if (const auto status = SendCommand(std::move(units), progress); status == net::ImapStatus::Disconnected) {
                return status;
            }
            continue;
        }
        m_batchBytes += unit.size;
        m_batch.push_back(std::move(unit));
    }
    return m_batch.size() >= m_limits.batchMessages ? SendBatch() : net::ImapStatus::Ok;
}

net::ImapStatus AppendPipeline::SendQueued() { return m_batch.empty() ? net::ImapStatus::Ok : SendBatch(); }

void AppendPipeline::DropQueued() {
    for (const auto& unit : m_batch) {
        Entry& entry = EntryOf(unit.entry);
        --entry.unanswered;
        entry.dropped = true;
    }
    m_batch.clear();
    m_batchBytes = 0;
}

net::ImapStatus AppendPipeline::SendBatch() {
    std::vector<Unit> units = std::move(m_batch);
    m_batch.clear();
    m_batchBytes = 0;
    return SendCommand(std::move(units), {});
}

std::optional<std::size_t> AppendPipeline::LaneWithRoomFor(const std::vector<Unit>& units) const {
    for (std::size_t step = 0; step < m_lanes.size(); ++step) {
        const std::size_t lane = (m_nextLane + step) % m_lanes.size();
        // A literal that waits for the server's "+" is not written behind unanswered commands: the server would
        // then answer them and send its "+" as two small writes, the second held back until our delayed
        // acknowledgement (some 40 ms a message).
        const bool waitsForPlus = std::any_of(units.begin(), units.end(), [&](const Unit& unit) {
            return !m_lanes[lane]->SendsLiteralAtOnce(unit.size + unit.append.bareLineFeeds);
        });
        if (m_messagesInFlight[lane] == 0 ||
            (!waitsForPlus && m_messagesInFlight[lane] + units.size() <= m_laneInFlight)) {
            return lane;
        }
    }
    return std::nullopt;
}

net::ImapStatus AppendPipeline::ReadAnyAnswer() {
    std::vector<std::size_t> waiting;
    for (std::size_t lane = 0; lane < m_lanes.size(); ++lane) {
        if (m_messagesInFlight[lane] > 0) waiting.push_back(lane);
    }
    if (waiting.size() == 1) return ReadAnswer(waiting.front());
    // Lanes answer at their own pace (a server may hold one session's APPEND behind another's lock for a second):
    // the first answer of any lane frees it for the next command.
    for (const std::size_t lane : waiting) {
        if (m_lanes[lane]->AnswerAtHand()) return ReadAnswer(lane);
    }
    std::vector<int> handles;
    for (const std::size_t lane : waiting) handles.push_back(m_lanes[lane]->WaitHandle());
    std::size_t ready = 0;
    // Past the deadline the oldest command's lane is read, and its own time-out tells the silence.
    constexpr auto kAnyLaneWait = std::chrono::seconds(120);
    if (net::WaitForAnyReadable(handles, std::chrono::steady_clock::now() + kAnyLaneWait, ready) !=
        net::WaitResult::Ready) {
        return ReadAnswer(m_commands.front().lane);
    }
    return ReadAnswer(waiting[ready]);
}

net::ImapStatus AppendPipeline::SendCommand(std::vector<Unit> units, const net::TransferProgress& progress) {
    std::optional<std::size_t> free;
    while (!(free = LaneWithRoomFor(units))) {
        if (const auto status = ReadAnyAnswer(); status != net::ImapStatus::Ok) return status;
    }
    const std::size_t lane = *free;
    m_nextLane = (lane + 1) % m_lanes.size();
    std::vector<net::AppendMessage> messages;
    messages.reserve(units.size());
    for (const auto& unit : units) messages.push_back(unit.append);
    net::ImapClient& client = *m_lanes[lane];
    std::string tag;
    const auto status = client.SendAppend(units.front().mailbox, messages, tag, progress);
    switch (status) {
        case net::ImapStatus::Ok:
            m_messagesInFlight[lane] += units.size();
            m_commands.push_back({lane, std::move(tag), std::move(units)});
            return status;
        case net::ImapStatus::Disconnected:
            return status;
        case net::ImapStatus::Invalid:
            // Refused before sending: our reason stands in for the reply code.
            TakeOutcome(units, status, client.LastError(), client.LastError());
            return net::ImapStatus::Ok;
        case net::ImapStatus::No:
        case net::ImapStatus::Bad:
            TakeOutcome(units, status, client.LastReplyCode(), client.LastReplyText(), client.LastResponseCode());
            return net::ImapStatus::Ok;
    }
    return status;
}

net::ImapStatus AppendPipeline::ReadAnswer(std::size_t lane) {
    net::AppendAnswer answer;
    if (const auto status = m_lanes[lane]->NextAnswer(answer); status != net::ImapStatus::Ok) return status;
    const auto command = std::find_if(m_commands.begin(), m_commands.end(),
                                      [&](const Command& sent) { return sent.lane == lane && sent.tag == answer.tag; });
    if (command == m_commands.end()) return net::ImapStatus::Ok;  // not one of ours: Append takes its own answers
    m_messagesInFlight[lane] -= command->units.size();
    TakeOutcome(command->units, answer.status, answer.code, answer.text, answer.responseCode);
    m_commands.erase(command);
    return net::ImapStatus::Ok;
}

void AppendPipeline::TakeOutcome(const std::vector<Unit>& units, net::ImapStatus status, const std::string& code,
                                 const std::string& text, const std::string& responseCode) {
    for (const auto& unit : units) {
        Entry& entry = EntryOf(unit.entry);
        --entry.unanswered;
        if (status == net::ImapStatus::Ok) {
            if (unit.message != nullptr) unit.message->UploadDone = true;
        } else if (units.size() > 1) {
            entry.batchRefused = true;
            if (&unit == &units.front()) {
                entry.leadsBatch = true;
                entry.code = code;
                entry.text = text;
                entry.responseCode = responseCode;
            }
        } else {
            entry.refused = true;
            entry.code = code;
            entry.text = text;
            entry.responseCode = responseCode;
        }
    }
}

std::optional<AppendPipeline::Answered> AppendPipeline::NextAnswered() {
    if (m_entries.empty() || m_entries.front().unanswered > 0) return std::nullopt;
    const Entry entry = std::move(m_entries.front());
    m_entries.pop_front();
    ++m_firstEntry;
    const Outcome outcome = entry.refused        ? Outcome::Refused
                            : entry.batchRefused ? Outcome::BatchRefused
                            : entry.dropped      ? Outcome::NotSent
                                                 : Outcome::Uploaded;
    return Answered{entry.item, outcome, entry.code, entry.text, entry.responseCode, entry.leadsBatch};
}

}  // namespace postlift::engine
