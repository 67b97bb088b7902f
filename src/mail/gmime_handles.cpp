#include "mail/gmime_handles.h"

#include <mutex>

namespace postlift::mail {

ParserOptionsPtr MakeParserOptions() {
    // Set up here rather than in main(): the tests, the CLI and the GUI all reach GMime through this folder.
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
    ParserOptionsPtr options(g_mime_parser_options_new());
    g_mime_parser_options_set_address_compliance_mode(options.get(), GMIME_RFC_COMPLIANCE_LOOSE);
    g_mime_parser_options_set_rfc2047_compliance_mode(options.get(), GMIME_RFC_COMPLIANCE_LOOSE);
    g_mime_parser_options_set_parameter_compliance_mode(options.get(), GMIME_RFC_COMPLIANCE_LOOSE);
    const char* fallback[] = {"UTF-8", "CP932", nullptr};
    g_mime_parser_options_set_fallback_charsets(options.get(), fallback);
    return options;
}

}  // namespace postlift::mail
