#pragma once
// The one adapter over the MIME library: reads a message file, gives its header fields, subject, date, body
// text and address lists, and writes it back after the address lists were changed.

#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/date_time.h"
#include "mail/wire_form.h"

namespace postlift::mail {

enum class AddressField { From, To, Cc, Bcc };

// One entry of an address list: the display name (decoded, UTF-8) and the address part as written.
struct MailAddress {
    std::string Name;
    std::string Address;

    friend bool operator==(const MailAddress&, const MailAddress&) = default;
};

// A parsed message file. The file stays open while the object lives: message parts are read from it on demand
// rather than held in memory. One object belongs to one thread at a time; different objects may be used on
// different threads at once. A moved-from object may only be assigned to or destroyed.
class MimeMessage {
public:
    MimeMessage();
    MimeMessage(MimeMessage&&) noexcept;
    MimeMessage& operator=(MimeMessage&&) noexcept;
    MimeMessage(const MimeMessage&) = delete;
    MimeMessage& operator=(const MimeMessage&) = delete;
    ~MimeMessage();

    // False only when the path cannot be opened as a regular file; the message is then empty. Anything that
    // can be opened loads: what cannot be parsed as a message gives empty values and is kept as the body.
    [[nodiscard]] bool LoadFromFile(const std::filesystem::path& path);
    // Why the last LoadFromFile failed, in words; empty after a success.
    [[nodiscard]] const std::string& LoadError() const { return m_loadError; }
    // What the loaded file needs on the wire, read through the file it keeps open; false when it cannot be read.
    [[nodiscard]] bool ScanWireForm(WireForm& form) const;

    // The first top-level field of that name (letter case ignored), unfolded and trimmed but not decoded:
    // encoded words stay as written. Undeclared 8-bit bytes are read as UTF-8 or CP932. "" when none.
    [[nodiscard]] std::string HeaderField(std::string_view name) const;
    // Every top-level field of that name, in file order, as HeaderField gives the first.
    [[nodiscard]] std::vector<std::string> HeaderFields(std::string_view name) const;
    // All top-level header lines as one text, each ended by the message's line end.
    [[nodiscard]] std::string HeaderText() const;
    // The decoded body text; see mime_body_text.h for which parts count. Read from the file on each call.
    [[nodiscard]] std::string BodyText() const;

    // The Date field as local time; 0 when it is missing or unreadable.
    [[nodiscard]] TDateTime Date() const;
    // The instant of the Date field; false when it is missing or unreadable.
    [[nodiscard]] bool DateInstant(std::time_t& utc) const;
    // The instant of a Date field value, read as the message's date is; false when it is no date.
    [[nodiscard]] static bool ParseDate(const std::string& value, std::time_t& utc);
    // The Subject field decoded (RFC 2047), UTF-8.
    [[nodiscard]] std::string Subject() const;

    // Groups are flattened into their members. An address the strict parser rejects (such as the local parts
    // with ".." that Japanese phone carriers hand out) is kept as written rather than dropped.
    [[nodiscard]] std::vector<MailAddress> Addresses(AddressField field) const;
    // Replaces the list and re-renders its field in place of the first one (appended when there was none);
    // an empty list removes the field.
    void SetAddresses(AddressField field, const std::vector<MailAddress>& addresses);
    // A list as a header shows it, decoded: "Name" <address> or address, joined by ", "; empty entries left out.
    [[nodiscard]] static std::string RenderAddresses(const std::vector<MailAddress>& addresses);

    // For SaveToFile: the top-level fields with raw 8-bit bytes written with RFC 2047 encoded words instead (see
    // eight_bit_fields.h), except fields whose bytes are UTF-8 when keepUtf8 is set, fields SetAddresses changed
    // and structured ones (Message-ID, Received, Content-*). The values read from this object stay as they were;
    // the copy reads as the same text. True when a field changed.
    bool EncodeEightBitFields(bool keepUtf8);

    // Writes the message to a temporary file beside `path` and renames it into place, so `path` may be the
    // file this message was loaded from. Only the fields changed by SetAddresses and EncodeEightBitFields are
    // written anew; every other byte, the body above all, is copied from the source file as it is.
    [[nodiscard]] bool SaveToFile(const std::filesystem::path& path) const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    std::string m_loadError;
};

}  // namespace postlift::mail
