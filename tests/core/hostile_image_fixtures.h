#pragma once

// Small image files that declare or hold what a decoder must not trust: shared by the image
// service's tests and the hostile-input benchmark.

#include <vips/vips8>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace hostile_images {

inline void putLe16(std::string& out, uint32_t v)
{
    out += char(v & 0xFF);
    out += char((v >> 8) & 0xFF);
}

inline void putBe32(std::string& out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out += char((v >> shift) & 0xFF);
}

inline std::filesystem::path writeBytes(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

// A gif of a few dozen bytes whose one frame declares width × height: two colours, and image
// data that holds only a clear code and the end code.
inline std::filesystem::path declaredGif(const std::filesystem::path& path, uint32_t width,
                                         uint32_t height)
{
    std::string b = "GIF89a";
    putLe16(b, width);
    putLe16(b, height);
    b += char(0x80); // a global colour table of 2 entries
    b += char(0);
    b += char(0);
    b += std::string("\x00\x00\x00\xFF\xFF\xFF", 6);
    b += char(0x2C);
    putLe16(b, 0);
    putLe16(b, 0);
    putLe16(b, width);
    putLe16(b, height);
    b += char(0);
    b += char(2);                       // LZW minimum code size
    b += std::string("\x01\x2C\x00", 3); // clear (4) and end (5) in 3-bit codes
    b += char(0x3B);
    return writeBytes(path, b);
}

inline uint32_t crc32(const std::string& data)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (const unsigned char c : data) {
        crc ^= c;
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xFFFFFFFFu;
}

inline void pngChunk(std::string& out, const std::string& type, const std::string& data)
{
    putBe32(out, uint32_t(data.size()));
    out += type + data;
    putBe32(out, crc32(type + data));
}

// A png whose header declares width × height grey pixels, followed by one short stored zlib
// block: far less data than declared.
inline std::filesystem::path declaredPng(const std::filesystem::path& path, uint32_t width,
                                         uint32_t height)
{
    std::string b = "\x89PNG\r\n\x1A\n";
    std::string ihdr;
    putBe32(ihdr, width);
    putBe32(ihdr, height);
    ihdr += std::string("\x08\x00\x00\x00\x00", 5); // 8-bit grey, no interlace
    pngChunk(b, "IHDR", ihdr);
    pngChunk(b, "IDAT", std::string("\x78\x01\x01\x01\x00\xFE\xFF\x00", 8));
    pngChunk(b, "IEND", "");
    return writeBytes(path, b);
}

// A noisy jpeg (optimised Huffman tables, so most bit patterns are no code) with bytes flipped in
// the middle of its entropy-coded data: libjpeg decodes it to the end with warnings ("Corrupt
// JPEG data: bad Huffman code"), never an error.
inline std::filesystem::path corruptJpeg(const std::filesystem::path& path)
{
    // Noise from a fixed generator: the same file, so the same damage, every time.
    std::vector<unsigned char> pixels(size_t(256) * 256 * 3);
    uint32_t state = 12345;
    for (unsigned char& p : pixels) {
        state = state * 1664525u + 1013904223u;
        p = static_cast<unsigned char>(state >> 24);
    }
    vips::VImage::new_from_memory(pixels.data(), pixels.size(), 256, 256, 3, VIPS_FORMAT_UCHAR)
        .jpegsave(path.c_str(), vips::VImage::option()->set("optimize_coding", true));
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    // Markers (0xFF) are left alone on both sides, so the stream keeps its structure.
    const size_t from = bytes.size() / 2, to = std::min(bytes.size() - 2, from + 2048);
    for (size_t i = from; i < to; ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        const unsigned char flipped = static_cast<unsigned char>(c ^ 0x5A);
        if (c != 0xFF && flipped != 0xFF && static_cast<unsigned char>(bytes[i - 1]) != 0xFF)
            bytes[i] = char(flipped);
    }
    return writeBytes(path, bytes);
}

} // namespace hostile_images
