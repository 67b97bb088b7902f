/*
 * Turns settings values into salted, enciphered text and back. The public functions settle the
 * trivial cases, obtain the machine part and pass both to the bound-value functions, which join
 * key salt and machine part into the pass phrase for TQuarnAES. An unavailable machine part
 * travels as nullopt and ends in an empty result. The same machine part, and for tokens the same
 * flag, must be used for writing and reading.
 */
#include "crypto/stored_value.h"

#include <optional>

#include "common/utf.h"
#include "crypto/machine_key.h"
#include "crypto/quarn_aes.h"
#include "crypto/random_source.h"
#include "platform/temp_dir.h"

namespace {

constexpr std::size_t kKeySaltLength = 16;
constexpr std::size_t kMachineIdLength = 32;

// Runs a codec step so that nothing escapes: an empty text is the codecs' only failure value.
template <typename Step>
std::string EmptyOnFailure(Step&& step) noexcept {
    try {
        return step();
    } catch (...) {
        return {};
    }
}

// Length is counted in UTF-16 units, not bytes. Encoded values exceed the limit, since non-empty
// Base64 follows their 16-character salt.
bool IsPlainValue(const std::string& stored) { return postlift::common::Utf8ToUtf16(stored).size() <= kKeySaltLength; }

std::string ExecutablePath() { return postlift::platform::GetExecutablePath().string(); }

// The machine parts are nullopt when they cannot be computed: a value must never be written or read
// under the bare key salt by accident.
std::optional<std::string> CredentialPart() {
    std::string machineId = GetMachineId(ExecutablePath());
    // Any other length, such as the empty text GetMachineId gives on failure, means there is no
    // usable id.
    if (machineId.size() != kMachineIdLength) return std::nullopt;
    return machineId;
}

std::optional<std::string> TokenPart(bool useHardwareInfo) {
    // An empty string means that no binding is wanted, whereas nullopt below means that the
    // binding failed.
    if (!useHardwareInfo) return std::string();
    std::string hardwareKey = GetHardwareKey(ExecutablePath());
    if (hardwareKey.empty()) return std::nullopt;
    return hardwareKey;
}

std::string EncodeWith(const std::string& value, const std::optional<std::string>& machinePart) {
    return machinePart ? postlift::crypto::EncodeBoundValue(value, *machinePart) : std::string();
}

std::string DecodeWith(const std::string& stored, const std::optional<std::string>& machinePart) {
    return machinePart ? postlift::crypto::DecodeBoundValue(stored, *machinePart) : std::string();
}

}  // namespace

namespace postlift::crypto {

std::string EncodeBoundValue(const std::string& value, const std::string& machinePart) {
    return EmptyOnFailure([&] {
        if (value.empty()) return std::string();
        const std::string keySalt = RandomAlnumString(static_cast<std::int32_t>(kKeySaltLength));
        // A failed generator gives an empty salt; stopping here keeps the value from being stored
        // without one.
        if (keySalt.size() != kKeySaltLength) return std::string();
        const std::string encoded = TQuarnAES(keySalt + machinePart).EncodeString(value);
        return encoded.empty() ? std::string() : keySalt + encoded;
    });
}

std::string DecodeBoundValue(const std::string& stored, const std::string& machinePart) {
    return EmptyOnFailure([&] {
        if (IsPlainValue(stored)) return stored;
        const std::u16string units = common::Utf8ToUtf16(stored);
        const std::u16string_view view(units);
        // The salt is cut off by the same unit count that IsPlainValue uses: a text of 17 units
        // splits into 16 for the salt and one for the container.
        const std::string keySalt = common::Utf16ToUtf8(view.substr(0, kKeySaltLength));
        return TQuarnAES(keySalt + machinePart).DecodeString(common::Utf16ToUtf8(view.substr(kKeySaltLength)));
    });
}

}  // namespace postlift::crypto

std::string EncodeCredential(const std::string& value) {
    return EmptyOnFailure([&] { return value.empty() ? std::string() : EncodeWith(value, CredentialPart()); });
}

std::string DecodeCredential(const std::string& stored) {
    // Plain values are returned before the machine part is computed, so they stay readable even
    // when it is unavailable.
    return EmptyOnFailure([&] { return IsPlainValue(stored) ? stored : DecodeWith(stored, CredentialPart()); });
}

std::string EncodeToken(const std::string& token, bool useHardwareInfo) {
    return EmptyOnFailure(
        [&] { return token.empty() ? std::string() : EncodeWith(token, TokenPart(useHardwareInfo)); });
}

std::string DecodeToken(const std::string& stored, bool useHardwareInfo) {
    return EmptyOnFailure(
        [&] { return IsPlainValue(stored) ? stored : DecodeWith(stored, TokenPart(useHardwareInfo)); });
}
