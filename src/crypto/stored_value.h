#pragma once
// Enciphered settings values (passwords, account names, refresh tokens), bound to this machine. Any thread.
//
// Stored text: a 16-character key salt (A-Z, a-z, 0-9), then TQuarnAES::EncodeString of the value under
// the pass phrase "key salt + machine part". A stored text of 16 characters or fewer is taken as a plain
// value and returned unchanged, so defaults and hand-typed short values pass through. None of these
// throw; an empty result means "not set", including a value written on another machine.

#include <string>

// Machine part: GetMachineId of the running executable.
[[nodiscard]] std::string EncodeCredential(const std::string& value);
[[nodiscard]] std::string DecodeCredential(const std::string& stored);

// Machine part: GetHardwareKey of the running executable when useHardwareInfo, else none (the token
// is then readable on any machine).
[[nodiscard]] std::string EncodeToken(const std::string& token, bool useHardwareInfo);
[[nodiscard]] std::string DecodeToken(const std::string& stored, bool useHardwareInfo);

namespace postlift::crypto {

// The codecs above with the machine part given.
[[nodiscard]] std::string EncodeBoundValue(const std::string& value, const std::string& machinePart);
[[nodiscard]] std::string DecodeBoundValue(const std::string& stored, const std::string& machinePart);

}  // namespace postlift::crypto
