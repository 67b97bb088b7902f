#pragma once
// Wipes a buffer of key material when the scope ends, however it ends.

#include <openssl/crypto.h>

#include <cstddef>

namespace postlift::crypto {

// Cleanses [data, data + size) on destruction; the buffer must outlive the guard and keep its address.
class ScopedCleanse {
public:
    ScopedCleanse(void* data, std::size_t size) noexcept : m_data(data), m_size(size) {}
    ~ScopedCleanse() { OPENSSL_cleanse(m_data, m_size); }
    ScopedCleanse(const ScopedCleanse&) = delete;
    ScopedCleanse& operator=(const ScopedCleanse&) = delete;

private:
    void* m_data;
    std::size_t m_size;
};

}  // namespace postlift::crypto
