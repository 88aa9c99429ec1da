/*
 * Draws sixteen random bytes, stamps the version and variant bits into them and writes them out as
 * dashed hex. The caller's buffer stays untouched when the bytes cannot be had.
 */
#include "runner/runtime/support/Support_Uuid.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

namespace {
bool ReadRandom(uint8_t* bytes, size_t count) {
    ssize_t got;
    do got = getrandom(bytes, count, 0);
    while (got < 0 && errno == EINTR);
    // A short count or an error other than EINTR falls through to the device file, which fills the
    // buffer again from its first byte.
    if (got == static_cast<ssize_t>(count)) return true;
    int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    size_t have = 0;
    while (have < count) {
        ssize_t n = read(fd, bytes + have, count - have);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        have += static_cast<size_t>(n);
    }
    close(fd);
    return have == count;
}
}  // namespace

bool Uuid_NewText(char (&text)[UUID_TEXT_BYTES]) {
    uint8_t bytes[16];
    if (!ReadRandom(bytes, sizeof bytes)) return false;
    bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    static const char digits[] = "0123456789abcdef";
    size_t out = 0;
    for (size_t i = 0; i < sizeof bytes; ++i) {
        // Dashes land at text positions 8, 13, 18 and 23; with the 32 digits they put the
        // terminator at index 36.
        if (i == 4 || i == 6 || i == 8 || i == 10) text[out++] = '-';
        text[out++] = digits[bytes[i] >> 4];
        text[out++] = digits[bytes[i] & 0x0F];
    }
    text[out] = '\0';
    return true;
}
