#include "net/ftp_client.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>
#include <utility>
#include <vector>

#include "crypto/scoped_cleanse.h"
#include "net/curl_support.h"
#include "net/url_encoding.h"
#include "platform/atomic_file.h"

namespace postlift::net {
namespace {

using Clock = std::chrono::steady_clock;

struct FileClose {
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileClose>;

// What the callbacks of one transfer see and fill in.
struct Transfer {
    explicit Transfer(TransferWatch progress) : watch(std::move(progress)) {}

    TransferWatch watch;
    std::string* body = nullptr;  // listings
    int fd = -1;                  // downloads
    std::FILE* source = nullptr;  // uploads
    bool hasMlst = false;
};

// The callbacks run inside libcurl's C code: nothing may be thrown through it, so a failure becomes a short
// count, which fails the transfer.
std::size_t OnData(char* data, std::size_t size, std::size_t count, void* userData) {
    auto& transfer = *static_cast<Transfer*>(userData);
    const std::size_t total = size * count;
    if (transfer.fd < 0) {
        try {
            transfer.body->append(data, total);
        } catch (...) {
            return 0;
        }
        return total;
    }
    for (std::size_t done = 0; done < total;) {
        const ssize_t written = ::write(transfer.fd, data + done, total - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return 0;
        done += static_cast<std::size_t>(written);
    }
    return total;
}

std::size_t OnRead(char* buffer, std::size_t size, std::size_t count, void* userData) {
    auto& transfer = *static_cast<Transfer*>(userData);
    const std::size_t got = std::fread(buffer, size, count, transfer.source);
    return got == 0 && std::ferror(transfer.source) ? CURL_READFUNC_ABORT : got;
}

// Every reply line arrives here. RFC 2389 section 3.2: FEAT lists one feature a line, indented by a space;
// RFC 3659 section 7.8: MLSD is there when a line begins with "MLST".
std::size_t OnReply(char* data, std::size_t size, std::size_t count, void* userData) {
    auto& transfer = *static_cast<Transfer*>(userData);
    transfer.watch.Activity();
    std::string_view line(data, size * count);
    if (line.starts_with("211-")) line.remove_prefix(4);
    while (line.starts_with(' ')) line.remove_prefix(1);
    const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
    if (line.size() >= 4 && upper(line[0]) == 'M' && upper(line[1]) == 'L' && upper(line[2]) == 'S' &&
        upper(line[3]) == 'T') {
        transfer.hasMlst = true;
    }
    return size * count;
}

bool HasLineBreakOrNul(std::string_view text) {
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

bool IsHostName(std::string_view host) {
    return !host.empty() &&
           host.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-") ==
               std::string_view::npos;
}

// "." and ".." resolved lexically against an absolute base; ".." at the root stays at the root.
std::string ResolvePath(const std::string& base, std::string_view path) {
    std::vector<std::string_view> parts;
    const auto add = [&](std::string_view text) {
        while (!text.empty()) {
            const std::size_t end = text.find('/');
            const std::string_view part = text.substr(0, end);
            text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
            if (part.empty() || part == ".") continue;
            if (part == "..") {
                if (!parts.empty()) parts.pop_back();
            } else {
                parts.push_back(part);
            }
        }
    };
    if (!path.starts_with('/')) add(base);
    add(path);
    std::string resolved;
    for (const auto part : parts) resolved += "/" + std::string(part);
    return resolved.empty() ? "/" : resolved;
}

CURLcode AppendLine(SlistPtr& list, const std::string& line) {
    curl_slist* const appended = curl_slist_append(list.get(), line.c_str());
    if (!appended) return CURLE_OUT_OF_MEMORY;
    // Appending keeps the head of a list and makes the first node of an empty one.
    if (!list) list.reset(appended);
    return CURLE_OK;
}

}  // namespace

// One command sequence for libcurl: a URL and what to do there.
struct FtpClient::Request {
    std::string url;
    bool fresh = false;   // a new control connection (Connect only)
    bool noBody = false;  // CWD (and quote commands) without a transfer
    const char* customRequest = nullptr;
    std::string quote;                   // before the CWD, right after login
    std::vector<std::string> postQuote;  // after the CWD, in the URL's directory
    std::string* body = nullptr;
    int fd = -1;
    std::FILE* source = nullptr;
    curl_off_t sourceSize = 0;
    bool* hasMlst = nullptr;
};

void FtpClient::EasyHandleFree::operator()(void* handle) const noexcept { curl_easy_cleanup(handle); }

FtpClient::FtpClient(std::chrono::milliseconds readTimeout)
    : m_handle(LibcurlReady() ? curl_easy_init() : nullptr), m_readTimeout(readTimeout) {}

FtpClient::~FtpClient() { WipePassword(); }

void FtpClient::WipePassword() noexcept {
    const crypto::ScopedCleanse wipe(m_login.password.data(), m_login.password.size());
}

bool FtpClient::Connect(const FtpLogin& login) {
    m_connected = false;
    m_hasMlsd = false;
    m_currentDir = "/";
    m_lastReplyCode = 0;
    WipePassword();
    m_login = FtpLogin{};
    if (!IsHostName(login.host)) return Fail("the host name is empty or holds characters outside A-Z a-z 0-9 . -");
    // libcurl would take port 0 for the default port 21.
    if (login.port == 0) return Fail("the port is not between 1 and 65535");
    if (HasLineBreakOrNul(login.user) || HasLineBreakOrNul(login.password)) {
        return Fail("the user name or the password holds CR, LF or NUL");
    }
    m_login = login;
    Request request;
    request.url = "ftp://" + login.host + ":" + std::to_string(login.port) + "/";
    request.fresh = true;
    request.noBody = true;
    // "*": a server without FEAT answers 500, which must not end the session (RFC 2389 section 3).
    request.quote = "*FEAT";
    bool hasMlst = false;
    request.hasMlst = &hasMlst;
    if (!Perform(request)) return false;
    const char* entryPath = nullptr;
    if (curl_easy_getinfo(m_handle.get(), CURLINFO_FTP_ENTRY_PATH, &entryPath) == CURLE_OK && entryPath &&
        entryPath[0] == '/') {
        m_currentDir = ResolvePath("/", entryPath);
    }
    m_hasMlsd = hasMlst;
    m_connected = true;
    return true;
}

bool FtpClient::ChangeDir(std::string_view path) {
    if (HasLineBreakOrNul(path)) return Fail("the path holds CR, LF or NUL");
    if (path.empty()) return Fail("the path is empty");
    const std::string target = ResolvePath(m_currentDir, path);
    Request request;
    request.url = DirectoryUrl(target);
    request.noBody = true;
    if (!Perform(request)) return false;
    m_currentDir = target;
    return true;
}

bool FtpClient::ChangeDirUp() { return ChangeDir(".."); }

bool FtpClient::List(std::vector<FtpEntry>& entries, std::size_t& dropped) {
    std::string body;
    Request request;
    request.url = DirectoryUrl(m_currentDir);
    request.customRequest = m_hasMlsd ? "MLSD" : nullptr;
    request.body = &body;
    if (!Perform(request)) return false;
    FtpListing listing = ParseFtpListing(body, m_hasMlsd ? FtpListFormat::Mlsd : FtpListFormat::List);
    entries = std::move(listing.entries);
    dropped = listing.dropped;
    return true;
}

bool FtpClient::Download(std::string_view name, const std::filesystem::path& localPath) {
    if (!CheckName(name)) return false;
    Request request;
    request.url = DirectoryUrl(m_currentDir) + PercentEncode(name);
    bool performed = false;
    const bool written = platform::ReplaceFileAtomicallyWith(localPath, [&](int fd) {
        request.fd = fd;
        performed = true;
        return Perform(request);
    });
    if (!written && (!performed || m_lastError.empty())) {
        return Fail("could not write " + localPath.string());
    }
    return written;
}

std::string FtpClient::PartialUploadName(std::string_view name) { return std::string(name) + ".tmp"; }

bool FtpClient::Upload(const std::filesystem::path& localPath, std::string_view name) {
    if (!CheckName(name)) return false;
    // STOR empties the file before its data comes: a session cut between the two would leave it empty.
    const std::string target(name);
    const std::string partial = PartialUploadName(target);
    if (!Store(localPath, partial)) {
        // A server that refused the temporary name itself (550, 553 or 501 before any data: it filters names) gets
        // the file in place, as from a plain STOR. After a transfer that failed (a cut, 552 for a full quota) it does
        // not: the same failure would leave the real file empty.
        const long reply = LastReplyCode();
        return m_connected && (reply == 550 || reply == 553 || reply == 501) && Store(localPath, target);
    }
    if (Rename(partial, target)) return true;
    if (!m_connected) return false;
    // A server that will not rename over an existing file gets the file in place, as from a plain STOR.
    if (!Store(localPath, target)) return false;
    (void)Delete(partial);
    return true;
}

bool FtpClient::Store(const std::filesystem::path& localPath, const std::string& name) {
    std::error_code error;
    const auto size = std::filesystem::file_size(localPath, error);
    FilePtr source(error ? nullptr : std::fopen(localPath.c_str(), "rb"));
    if (!source) return Fail("could not read " + localPath.string());
    Request request;
    request.url = DirectoryUrl(m_currentDir) + PercentEncode(name);
    request.source = source.get();
    request.sourceSize = static_cast<curl_off_t>(size);
    return Perform(request);
}

bool FtpClient::Rename(const std::string& from, const std::string& to) {
    Request request;
    request.url = DirectoryUrl(m_currentDir);
    request.noBody = true;
    request.postQuote = {"RNFR " + from, "RNTO " + to};
    return Perform(request);
}

bool FtpClient::Delete(std::string_view name) {
    if (!CheckName(name)) return false;
    Request request;
    request.url = DirectoryUrl(m_currentDir);
    request.noBody = true;
    request.postQuote = {"DELE " + std::string(name)};
    return Perform(request);
}

bool FtpClient::Perform(const Request& request) {
    m_lastError.clear();
    if (!m_handle) return Fail("libcurl could not be set up");
    if (!request.fresh && !m_connected) return Fail("not connected");

    SlistPtr quote;
    SlistPtr postQuote;
    CURLcode result = CURLE_OK;
    if (!request.quote.empty()) result = AppendLine(quote, request.quote);
    for (const auto& line : request.postQuote) {
        if (result == CURLE_OK) result = AppendLine(postQuote, line);
    }

    CURL* const handle = m_handle.get();
    // Clears what the previous request set (NOBODY, UPLOAD, CUSTOMREQUEST, quote lists) and keeps the connection.
    curl_easy_reset(handle);
    Transfer transfer(TransferWatch(m_readTimeout, m_stop));
    transfer.body = request.body;
    transfer.fd = request.fd;
    transfer.source = request.source;
    char errorText[CURL_ERROR_SIZE] = {};
    OptionSetter options(handle);
    options.Set(CURLOPT_URL, request.url.c_str());
    options.Set(CURLOPT_PROTOCOLS_STR, "ftp");
    options.Set(CURLOPT_USERNAME, m_login.user.c_str());
    options.Set(CURLOPT_PASSWORD, m_login.password.c_str());
    options.Set(CURLOPT_NOSIGNAL, 1L);
    options.Set(CURLOPT_FRESH_CONNECT, request.fresh ? 1L : 0L);
    // Absolute paths in one CWD: the per-segment default would make them relative to the login directory.
    options.Set(CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_SINGLECWD));
    options.Set(CURLOPT_FTP_USE_EPSV, 1L);
    options.Set(CURLOPT_FTP_USE_EPRT, 1L);
    // "-": the data connection goes to the local address of the control connection.
    options.Set(CURLOPT_FTPPORT, m_login.mode == FtpMode::Active ? "-" : nullptr);
    options.Set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(kConnectTimeout.count()));
    options.Set(CURLOPT_ACCEPTTIMEOUT_MS, static_cast<long>(m_readTimeout.count()));
    options.Set(CURLOPT_SERVER_RESPONSE_TIMEOUT, static_cast<long>((m_readTimeout.count() + 999) / 1000));
    options.Set(CURLOPT_ERRORBUFFER, errorText);
    options.Set(CURLOPT_HEADERFUNCTION, OnReply);
    options.Set(CURLOPT_HEADERDATA, static_cast<void*>(&transfer));
    options.Set(CURLOPT_WRITEFUNCTION, OnData);
    options.Set(CURLOPT_WRITEDATA, static_cast<void*>(&transfer));
    options.Set(CURLOPT_XFERINFOFUNCTION, OnTransferProgress);
    options.Set(CURLOPT_XFERINFODATA, static_cast<void*>(&transfer.watch));
    options.Set(CURLOPT_NOPROGRESS, 0L);
    options.Set(CURLOPT_NOBODY, request.noBody ? 1L : 0L);
    if (request.customRequest) options.Set(CURLOPT_CUSTOMREQUEST, request.customRequest);
    if (quote) options.Set(CURLOPT_QUOTE, quote.get());
    if (postQuote) options.Set(CURLOPT_POSTQUOTE, postQuote.get());
    if (request.source) {
        options.Set(CURLOPT_UPLOAD, 1L);
        options.Set(CURLOPT_READFUNCTION, OnRead);
        options.Set(CURLOPT_READDATA, static_cast<void*>(&transfer));
        options.Set(CURLOPT_INFILESIZE_LARGE, request.sourceSize);
    }
    if (result == CURLE_OK) result = options.Result();
    if (result == CURLE_OK) result = m_transfer.Perform(handle);
    long code = 0;
    if (curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &code) == CURLE_OK) m_lastReplyCode = code;
    // libcurl forgets the entry path when it drops the connection, whatever the reason.
    const char* entryPath = nullptr;
    const bool alive = curl_easy_getinfo(handle, CURLINFO_FTP_ENTRY_PATH, &entryPath) == CURLE_OK && entryPath;
    // The handle points at errorText and the lists, which end with this call.
    curl_easy_reset(handle);
    if (!alive) m_connected = false;
    if (request.hasMlst) *request.hasMlst = transfer.hasMlst;
    if (result == CURLE_OK) return true;
    if (const std::string aborted = transfer.watch.AbortReason(); !aborted.empty()) return Fail(aborted);
    std::string reason = CurlReason(result, errorText);
    if (m_lastReplyCode != 0) reason += " (reply " + std::to_string(m_lastReplyCode) + ")";
    return Fail(std::move(reason));
}

std::string FtpClient::DirectoryUrl(const std::string& dir) const {
    // "%2F": the first "/" of a curl FTP path only separates it from the host.
    std::string url = "ftp://" + m_login.host + ":" + std::to_string(m_login.port) + "/%2F";
    std::string_view rest(dir);
    while (!rest.empty()) {
        const std::size_t end = rest.find('/');
        const std::string_view part = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        if (!part.empty()) url += PercentEncode(part) + "/";
    }
    if (url.ends_with("%2F")) url += "/";
    return url;
}

bool FtpClient::CheckName(std::string_view name) {
    if (IsBareFtpName(name)) return true;
    return Fail("not a bare file name (empty, or holds /, \\, .., NUL or a control character)");
}

bool FtpClient::Fail(std::string reason) {
    // No libcurl text has been seen to quote the password; this keeps it so.
    const std::string& password = m_login.password;
    for (std::size_t at = 0; !password.empty() && (at = reason.find(password, at)) != std::string::npos; at += 3) {
        reason.replace(at, password.size(), "***");
    }
    m_lastError = std::move(reason);
    return false;
}

}  // namespace postlift::net
