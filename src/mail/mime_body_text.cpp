/*
 * Turns a parsed message's body into UTF-8 text. DecodeBodyText either decodes a lone text part
 * directly or walks a multipart message, with a collector gathering the pieces in visiting order.
 * Both routes end in DecodePart, which writes a part's content through an optional charset filter
 * into a memory stream.
 */
#include "mail/mime_body_text.h"

#include <string_view>

#include "mail/gmime_handles.h"
#include "mail/mime_text.h"

namespace postlift::mail {
namespace {

// A charset worth converting from. "us-ascii" is left to the fallback decoding too: phones label 8-bit
// Shift_JIS text that way, and for real ASCII the result is the same.
bool IsDeclaredCharset(const char* charset) {
    return charset != nullptr && *charset != '\0' && g_ascii_strcasecmp(charset, "us-ascii") != 0;
}

std::string DecodePart(GMimePart* part, GMimeParserOptions* options) {
    GMimeDataWrapper* content = g_mime_part_get_content(part);
    if (content == nullptr) return {};
    const GObjectPtr<GMimeStream> memory(g_mime_stream_mem_new());
    const char* charset = g_mime_object_get_content_type_parameter(GMIME_OBJECT(part), "charset");
    // The filter constructor yields null for a charset it cannot convert from, so an unknown label
    // ends in the same fallback as a missing one.
    const GObjectPtr<GMimeFilter> converter(IsDeclaredCharset(charset) ? g_mime_filter_charset_new(charset, "UTF-8")
                                                                       : nullptr);
    if (converter) {
        const GObjectPtr<GMimeStream> filtered(g_mime_stream_filter_new(memory.get()));
        g_mime_stream_filter_add(GMIME_STREAM_FILTER(filtered.get()), converter.get());
        // The flush pushes out bytes the filter still holds back; without it the end of the text
        // could be missing from `memory`.
        if (g_mime_data_wrapper_write_to_stream(content, filtered.get()) < 0 ||
            g_mime_stream_flush(filtered.get()) < 0) {
            return {};
        }
    } else if (g_mime_data_wrapper_write_to_stream(content, memory.get()) < 0) {
        return {};
    }
    // The array belongs to `memory`, so `text` is only valid until this function returns.
    const GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(memory.get()));
    const std::string_view text(reinterpret_cast<const char*>(bytes->data), bytes->len);
    // Without a usable charset the bytes are read like undeclared header text: UTF-8, else CP932.
    return converter ? ValidUtf8(text) : EightBitToUtf8(options, text);
}

struct PlainTextCollector {
    GMimeParserOptions* options;
    std::string text;
};

void CollectPlainText(GMimeObject* /*parent*/, GMimeObject* object, gpointer data) {
    if (!GMIME_IS_TEXT_PART(object) || g_mime_part_is_attachment(GMIME_PART(object)) ||
        !g_mime_content_type_is_type(g_mime_object_get_content_type(object), "text", "plain")) {
        return;
    }
    auto& collector = *static_cast<PlainTextCollector*>(data);
    // Keeps parts on separate lines without doubling a break: "a" then "b" gives "a\r\nb", while
    // "a\n" then "b" gives "a\nb".
    if (!collector.text.empty() && collector.text.back() != '\n') collector.text += "\r\n";
    collector.text += DecodePart(GMIME_PART(object), collector.options);
}

}  // namespace

std::string DecodeBodyText(GMimeMessage* message, GMimeParserOptions* options) {
    GMimeObject* body = g_mime_message_get_mime_part(message);
    // Subtype and disposition are not checked here, so an HTML-only message yields its markup,
    // whereas text/html inside a multipart is skipped.
    if (GMIME_IS_TEXT_PART(body)) return DecodePart(GMIME_PART(body), options);
    if (!GMIME_IS_MULTIPART(body)) return {};
    PlainTextCollector collector{options, {}};
    g_mime_message_foreach(message, CollectPlainText, &collector);
    return collector.text;
}

}  // namespace postlift::mail
