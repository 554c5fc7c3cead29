#pragma once

// Python definitions of the keystream coder and CRC-16/X.25, written apart
// from the C++ code, for tests that read our coded files independently.
// Prepend to a script given to runPython.
inline constexpr const char *kKeystreamPython = R"(
MASK64 = (1 << 64) - 1

def keystream_xor(key, data):
    r = key & MASK64
    out = bytearray()
    for b in data:
        for _ in range(8):
            r = ((r << 1) | (((r >> 63) ^ (r >> 40)) & 1)) & MASK64
        out.append(b ^ (r & 0xFF))
    return bytes(out)

def crc16_x25(data):
    crc = 0xFFFF
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0x8408 if crc & 1 else crc >> 1
    return crc ^ 0xFFFF
)";
