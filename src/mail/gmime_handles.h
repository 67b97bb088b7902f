#pragma once
// Owners for the GMime and GLib objects of this folder, and the one-time GMime set-up. Internal to src/mail.

#include <gmime/gmime.h>

#include <memory>

namespace postlift::mail {

struct GObjectUnref {
    void operator()(gpointer object) const noexcept { g_object_unref(object); }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GFree {
    void operator()(gpointer memory) const noexcept { g_free(memory); }
};
using GCharPtr = std::unique_ptr<char, GFree>;

struct ParserOptionsFree {
    void operator()(GMimeParserOptions* options) const noexcept { g_mime_parser_options_free(options); }
};
using ParserOptionsPtr = std::unique_ptr<GMimeParserOptions, ParserOptionsFree>;

struct FormatOptionsFree {
    void operator()(GMimeFormatOptions* options) const noexcept { g_mime_format_options_free(options); }
};
using FormatOptionsPtr = std::unique_ptr<GMimeFormatOptions, FormatOptionsFree>;

// Options for one message: loose parsing, and undeclared 8-bit text read as UTF-8 when valid, else as CP932
// (the code page of Japanese phones and of mail written on Japanese Windows). Every use of GMime in this folder
// starts here, so the first call also sets the library up, once per process.
[[nodiscard]] ParserOptionsPtr MakeParserOptions();

}  // namespace postlift::mail
