#include "mail/mime_message.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>

#include "common/text_utils.h"
#include "common/utf.h"
#include "mail/eight_bit_fields.h"
#include "mail/encoded_words.h"
#include "mail/fd_writer.h"
#include "mail/gmime_handles.h"
#include "mail/mime_addresses.h"
#include "mail/mime_body_text.h"
#include "mail/mime_text.h"
#include "platform/atomic_file.h"
#include "platform/unique_fd.h"

namespace postlift::mail {
namespace {

const char* FieldName(AddressField field) {
    switch (field) {
        case AddressField::From:
            return "From";
        case AddressField::To:
            return "To";
        case AddressField::Cc:
            return "Cc";
        case AddressField::Bcc:
            return "Bcc";
    }
    return "";
}

constexpr AddressField kAddressFields[] = {AddressField::From, AddressField::To, AddressField::Cc, AddressField::Bcc};

std::size_t IndexOf(AddressField field) { return static_cast<std::size_t>(field); }

// Whether the file's first line ends in CRLF, so that re-rendered header lines end like the rest of the file.
// A file without any line end is taken as CRLF, the form RFC 5322 prescribes.
bool UsesCrlf(int fd) {
    char buffer[4096];
    const ssize_t count = ::pread(fd, buffer, sizeof buffer, 0);
    const std::string_view head(buffer, count > 0 ? static_cast<std::size_t>(count) : 0);
    const std::size_t lf = head.find('\n');
    return lf == std::string_view::npos || (lf > 0 && head[lf - 1] == '\r');
}

// A raw value with its folding line breaks removed (RFC 5322 section 2.2.3) and outer blanks trimmed.
std::string Unfold(const char* raw) {
    std::string value(raw != nullptr ? raw : "");
    std::erase_if(value, [](char c) { return c == '\r' || c == '\n'; });
    return Trim(value);
}

}  // namespace

struct MimeMessage::Impl {
    // Where a top-level field lies in the source file: from its name to the next field or the end of the header
    // block.
    struct FieldSpan {
        std::string name;
        std::string rawValue;
        std::int64_t begin;
        std::int64_t end;
        std::optional<std::string> replacement;  // what SaveToFile writes in its place; "" removes the field
    };

    // Members are destroyed bottom up: the message before the stream its parts read from, the stream before the
    // descriptor it reads, and the options (which the headers decode with) last. The options come first also
    // because making them sets the library up.
    ParserOptionsPtr options = MakeParserOptions();
    platform::UniqueFd source;
    GObjectPtr<GMimeStream> sourceStream;
    GObjectPtr<GMimeMessage> message{g_mime_message_new(FALSE)};
    std::int64_t sourceSize = 0;
    std::int64_t bodyOffset = 0;    // where the bytes after the top-level header block begin in `source`
    bool sourceHasHeaders = false;  // false when the file did not parse as a message at all
    bool crlf = true;
    std::vector<FieldSpan> fieldSpans;
    // The raw values SetAddresses gave each address field, indexed by AddressField; "" removes the field.
    std::array<std::optional<std::string>, std::size(kAddressFields)> changedValues;

    [[nodiscard]] GMimeHeaderList* Headers() const {
        return g_mime_object_get_header_list(GMIME_OBJECT(message.get()));
    }

    // The top-level fields in file order. The Content-* fields live in the body part's list, the others in the
    // message's; fields added after parsing have no offset and come last.
    [[nodiscard]] std::vector<GMimeHeader*> FieldsInOrder() const {
        std::vector<GMimeHeader*> fields;
        for (GMimeObject* object : {GMIME_OBJECT(message.get()), g_mime_message_get_mime_part(message.get())}) {
            GMimeHeaderList* list = object != nullptr ? g_mime_object_get_header_list(object) : nullptr;
            const int count = list != nullptr ? g_mime_header_list_get_count(list) : 0;
            for (int i = 0; i < count; ++i) fields.push_back(g_mime_header_list_get_header_at(list, i));
        }
        std::stable_sort(fields.begin(), fields.end(),
                         [](GMimeHeader* a, GMimeHeader* b) { return Position(a) < Position(b); });
        return fields;
    }

    // The first field of that name, unfolded, its bytes as in the file; empty when there is none.
    [[nodiscard]] std::string RawField(std::string_view name) const {
        for (GMimeHeader* field : FieldsInOrder()) {
            if (SameTextAscii(g_mime_header_get_name(field), name)) return Unfold(g_mime_header_get_raw_value(field));
        }
        return {};
    }

    static std::int64_t Position(GMimeHeader* field) {
        const std::int64_t offset = g_mime_header_get_offset(field);
        return offset >= 0 ? offset : std::numeric_limits<std::int64_t>::max();
    }

    void FindFieldSpans() {
        const std::vector<GMimeHeader*> fields = FieldsInOrder();
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (g_mime_header_get_offset(fields[i]) < 0) continue;
            const std::int64_t end = i + 1 < fields.size() ? std::min(Position(fields[i + 1]), bodyOffset) : bodyOffset;
            const char* raw = g_mime_header_get_raw_value(fields[i]);
            fieldSpans.push_back({g_mime_header_get_name(fields[i]), raw != nullptr ? raw : "",
                                  g_mime_header_get_offset(fields[i]), end, std::nullopt});
        }
    }

    // A field as it goes into the file: the value in the parser's raw form, given the file's line ends.
    [[nodiscard]] std::string FieldText(std::string_view name, std::string_view value) const {
        std::string text = std::string(name) + ':';
        for (const char c : value) {
            if (c == '\n' && crlf) text += '\r';
            text += c;
        }
        return text;
    }

    // Whether the source's byte before `offset` ends a line (or there is none), so a field may start there.
    [[nodiscard]] bool AtLineStart(std::int64_t offset) const {
        char last = '\n';
        return offset == 0 || (::pread(source.Get(), &last, 1, offset - 1) == 1 && last == '\n');
    }
};

MimeMessage::MimeMessage() : m_impl(std::make_unique<Impl>()) {}
MimeMessage::MimeMessage(MimeMessage&&) noexcept = default;
MimeMessage& MimeMessage::operator=(MimeMessage&&) noexcept = default;
MimeMessage::~MimeMessage() = default;

bool MimeMessage::LoadFromFile(const std::filesystem::path& path) {
    m_loadError.clear();
    auto impl = std::make_unique<Impl>();
    // O_NONBLOCK keeps a FIFO from hanging the open; it does nothing to a regular file.
    impl->source = platform::UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat info {};
    if (!impl->source.Valid() || ::fstat(impl->source.Get(), &info) != 0) {
        m_loadError = std::strerror(errno);
    } else if (!S_ISREG(info.st_mode)) {
        m_loadError = "it is no regular file";
    }
    if (!m_loadError.empty()) {
        m_impl = std::make_unique<Impl>();
        return false;
    }
    impl->crlf = UsesCrlf(impl->source.Get());
    impl->sourceStream.reset(g_mime_stream_fs_new(impl->source.Get()));
    g_mime_stream_fs_set_owner(GMIME_STREAM_FS(impl->sourceStream.get()), FALSE);
    const GObjectPtr<GMimeParser> parser(g_mime_parser_new_with_stream(impl->sourceStream.get()));
    // Parts keep only their place in the file, so a large message costs no memory for its content.
    g_mime_parser_set_persist_stream(parser.get(), TRUE);
    if (GMimeMessage* parsed = g_mime_parser_construct_message(parser.get(), impl->options.get())) {
        impl->message.reset(parsed);
        impl->sourceHasHeaders = true;
        // No end of headers means the file ended inside them.
        const std::int64_t headersEnd = g_mime_parser_get_headers_end(parser.get());
        impl->bodyOffset = headersEnd >= 0 ? headersEnd : info.st_size;
        impl->FindFieldSpans();
    }
    impl->sourceSize = info.st_size;
    m_impl = std::move(impl);
    return true;
}

bool MimeMessage::ScanWireForm(WireForm& form) const {
    if (!m_impl->source.Valid()) {
        form = {};
        return false;
    }
    return mail::ScanWireForm(m_impl->source.Get(), form);
}

std::string MimeMessage::HeaderField(std::string_view name) const {
    return EightBitToUtf8(m_impl->options.get(), m_impl->RawField(name));
}

std::vector<std::string> MimeMessage::HeaderFields(std::string_view name) const {
    std::vector<std::string> values;
    for (GMimeHeader* field : m_impl->FieldsInOrder()) {
        if (SameTextAscii(g_mime_header_get_name(field), name)) {
            values.push_back(EightBitToUtf8(m_impl->options.get(), Unfold(g_mime_header_get_raw_value(field))));
        }
    }
    return values;
}

std::string MimeMessage::HeaderText() const {
    const FormatOptionsPtr format(g_mime_format_options_new());
    g_mime_format_options_set_newline_format(format.get(),
                                             m_impl->crlf ? GMIME_NEWLINE_FORMAT_DOS : GMIME_NEWLINE_FORMAT_UNIX);
    const GCharPtr text(g_mime_object_get_headers(GMIME_OBJECT(m_impl->message.get()), format.get()));
    return text != nullptr ? EightBitToUtf8(m_impl->options.get(), text.get()) : std::string();
}

std::string MimeMessage::BodyText() const { return DecodeBodyText(m_impl->message.get(), m_impl->options.get()); }

TDateTime MimeMessage::Date() const {
    std::time_t utc = 0;
    return DateInstant(utc) ? FromTimeT(utc) : 0;
}

bool MimeMessage::DateInstant(std::time_t& utc) const {
    GDateTime* date = g_mime_message_get_date(m_impl->message.get());
    if (date == nullptr) return false;
    utc = static_cast<std::time_t>(g_date_time_to_unix(date));
    return true;
}

bool MimeMessage::ParseDate(const std::string& value, std::time_t& utc) {
    const std::unique_ptr<GDateTime, decltype(&g_date_time_unref)> date(g_mime_utils_header_decode_date(value.c_str()),
                                                                        &g_date_time_unref);
    if (!date) return false;
    utc = static_cast<std::time_t>(g_date_time_to_unix(date.get()));
    return true;
}

std::string MimeMessage::Subject() const {
    // Decoded here, not by the library: it loses the text after the first of several words of one charset.
    return Trim(DecodeEncodedWords(m_impl->RawField("Subject"), [this](std::string_view plain) {
        return EightBitToUtf8(m_impl->options.get(), plain);
    }));
}

std::vector<MailAddress> MimeMessage::Addresses(AddressField field) const {
    std::vector<MailAddress> entries;
    GMimeHeaderList* headers = m_impl->Headers();
    const int count = g_mime_header_list_get_count(headers);
    for (int i = 0; i < count; ++i) {
        GMimeHeader* header = g_mime_header_list_get_header_at(headers, i);
        if (!SameTextAscii(g_mime_header_get_name(header), FieldName(field))) continue;
        auto more = ParseAddressList(m_impl->options.get(), Unfold(g_mime_header_get_raw_value(header)));
        entries.insert(entries.end(), more.begin(), more.end());
    }
    return entries;
}

void MimeMessage::SetAddresses(AddressField field, const std::vector<MailAddress>& addresses) {
    const char* name = FieldName(field);
    const FormatOptionsPtr unixLines(g_mime_format_options_new());
    std::string value = RenderAddressListValue(unixLines.get(), name, addresses);
    GMimeHeaderList* headers = m_impl->Headers();
    std::vector<int> indexes;
    for (int i = 0; i < g_mime_header_list_get_count(headers); ++i) {
        if (SameTextAscii(g_mime_header_get_name(g_mime_header_list_get_header_at(headers, i)), name)) {
            indexes.push_back(i);
        }
    }
    // From the back, so the indexes still to be removed stay valid; the first field keeps its place.
    const std::size_t keep = value.empty() ? 0 : 1;
    while (indexes.size() > keep) {
        g_mime_header_list_remove_at(headers, indexes.back());
        indexes.pop_back();
    }
    if (!value.empty()) {
        if (indexes.empty()) {
            g_mime_header_list_append(headers, name, "", nullptr);
            indexes.push_back(g_mime_header_list_get_count(headers) - 1);
        }
        // Set raw: letting the library render the list would drop the addresses it rejects.
        g_mime_header_set_raw_value(g_mime_header_list_get_header_at(headers, indexes.front()), value.c_str());
    }
    bool first = true;
    for (Impl::FieldSpan& span : m_impl->fieldSpans) {
        if (!SameTextAscii(span.name, name)) continue;
        span.replacement = first && !value.empty() ? m_impl->FieldText(name, value) : std::string();
        first = false;
    }
    m_impl->changedValues[IndexOf(field)] = std::move(value);
}

bool MimeMessage::EncodeEightBitFields(bool keepUtf8) {
    bool changed = false;
    for (Impl::FieldSpan& span : m_impl->fieldSpans) {
        const FieldSyntax syntax = SyntaxOfField(span.name);
        if (span.replacement || syntax == FieldSyntax::Structured || !HasEightBitBytes(span.rawValue)) continue;
        const std::string value = Unfold(span.rawValue.c_str());
        if (keepUtf8 && common::IsValidUtf8(value)) continue;
        const std::string encoded = EncodeEightBitValue(
            value, syntax, span.name.size(),
            [this](std::string_view bytes) { return EightBitToUtf8(m_impl->options.get(), bytes); });
        // An address list whose only 8-bit bytes are in addresses stays as it is.
        if (Unfold(encoded.c_str()) == value) continue;
        span.replacement = m_impl->FieldText(span.name, encoded);
        changed = true;
    }
    return changed;
}

std::string MimeMessage::RenderAddresses(const std::vector<MailAddress>& addresses) {
    std::string text;
    for (const MailAddress& entry : addresses) {
        if (entry.Name.empty() && entry.Address.empty()) continue;
        if (!text.empty()) text += ", ";
        if (entry.Name.empty()) {
            text += entry.Address;
            continue;
        }
        text += '"';
        for (const char c : entry.Name) {
            if (c == '"' || c == '\\') text += '\\';
            text += c;
        }
        text += "\" <" + entry.Address + '>';
    }
    return text;
}

// Only the changed fields are written anew; every other byte is copied from the source file, so
// fields the library would normalise (or cut at a NUL), lines it skips and the whole body stay as they were.
bool MimeMessage::SaveToFile(const std::filesystem::path& path) const {
    const Impl& impl = *m_impl;
    const int source = impl.source.Get();
    const std::string_view newline = impl.crlf ? "\r\n" : "\n";
    return platform::ReplaceFileAtomicallyWith(path, [&](int fd) {
        FdWriter writer(fd);
        std::int64_t position = 0;
        for (const Impl::FieldSpan& span : impl.fieldSpans) {
            if (!span.replacement) continue;
            writer.CopyRange(source, position, span.begin);
            writer.Write(*span.replacement);
            position = span.end;
        }
        writer.CopyRange(source, position, impl.bodyOffset);
        bool added = false;
        for (const AddressField field : kAddressFields) {
            const auto& value = impl.changedValues[IndexOf(field)];
            const bool inFile = std::any_of(impl.fieldSpans.begin(), impl.fieldSpans.end(), [&](const auto& span) {
                return SameTextAscii(span.name, FieldName(field));
            });
            if (inFile || !value || value->empty()) continue;
            // A header block cut off by the end of the file has no line end after its last field yet.
            if (!added && !impl.AtLineStart(impl.bodyOffset)) writer.Write(newline);
            writer.Write(impl.FieldText(FieldName(field), *value));
            added = true;
        }
        // A file that was no message at all gets a blank line between the new fields and its old bytes.
        if (added && !impl.sourceHasHeaders) writer.Write(newline);
        writer.CopyRange(source, impl.bodyOffset, impl.sourceSize);
        return writer.Ok();
    });
}

}  // namespace postlift::mail
