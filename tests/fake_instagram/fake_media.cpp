#include "fake_instagram/fake_media.hpp"

#include <cstdint>
#include <initializer_list>

namespace fotowell::fake_instagram {
namespace {

void put_u16(std::string& out, std::uint32_t value) {
    out += static_cast<char>((value >> 8) & 0xFF);
    out += static_cast<char>(value & 0xFF);
}

void put_u32(std::string& out, std::uint32_t value) {
    put_u16(out, value >> 16);
    put_u16(out, value & 0xFFFF);
}

void put_bytes(std::string& out, std::initializer_list<int> bytes) {
    for (int byte : bytes)
        out += static_cast<char>(byte);
}

// A marker segment: FF, marker, big-endian length counting itself, payload.
void jpeg_segment(std::string& out, int marker, const std::string& payload) {
    put_bytes(out, {0xFF, marker});
    put_u16(out, static_cast<std::uint32_t>(payload.size() + 2));
    out += payload;
}

// One Huffman table that codes a single symbol with the one-bit code "0".
std::string single_code_table(int table_class_and_id) {
    std::string table;
    put_bytes(table, {table_class_and_id, 1});
    table.append(15, '\0');
    table += '\0';  // the symbol: DC category 0, or the AC end-of-block
    return table;
}

void mp4_box(std::string& out, const char* type, const std::string& payload) {
    put_u32(out, static_cast<std::uint32_t>(payload.size() + 8));
    out += type;
    out += payload;
}

}  // namespace

std::string tiny_jpeg(std::string_view label) {
    std::string jpeg;
    put_bytes(jpeg, {0xFF, 0xD8});
    jpeg_segment(jpeg, 0xE0, std::string("JFIF\0\1\1\0\0\1\0\1\0\0", 14));
    // A comment segment holds at most 65533 bytes; labels are short paths.
    jpeg_segment(jpeg, 0xFE, std::string(label.substr(0, 1024)));
    jpeg_segment(jpeg, 0xDB, std::string(1, '\0') + std::string(64, '\1'));
    std::string frame;
    put_bytes(frame, {8});
    put_u16(frame, 8);
    put_u16(frame, 8);
    put_bytes(frame, {1, 1, 0x11, 0});
    jpeg_segment(jpeg, 0xC0, frame);
    jpeg_segment(jpeg, 0xC4, single_code_table(0x00));
    jpeg_segment(jpeg, 0xC4, single_code_table(0x10));
    std::string scan;
    put_bytes(scan, {1, 1, 0x00, 0, 63, 0});
    jpeg_segment(jpeg, 0xDA, scan);
    // The single block: DC difference 0, end of block, padded with one-bits.
    put_bytes(jpeg, {0x3F, 0xFF, 0xD9});
    return jpeg;
}

std::string tiny_mp4(std::string_view label) {
    std::string mp4;
    std::string brands = "isom";
    put_u32(brands, 0x200);
    brands += "isomiso2mp41";
    mp4_box(mp4, "ftyp", brands);

    std::string header(4, '\0');  // version 0, no flags
    put_u32(header, 0);           // creation time
    put_u32(header, 0);           // modification time
    put_u32(header, 1000);        // time scale
    put_u32(header, 0);           // duration
    put_u32(header, 0x00010000);  // rate 1.0
    put_u16(header, 0x0100);      // volume 1.0
    header.append(10, '\0');      // reserved
    for (std::uint32_t value : {0x00010000u, 0u, 0u, 0u, 0x00010000u, 0u, 0u, 0u, 0x40000000u})
        put_u32(header, value);  // unity matrix
    header.append(24, '\0');     // pre-defined
    put_u32(header, 1);          // next track id
    std::string movie;
    mp4_box(movie, "mvhd", header);
    mp4_box(mp4, "moov", movie);

    mp4_box(mp4, "free", std::string(label));
    mp4_box(mp4, "mdat", "");
    return mp4;
}

}  // namespace fotowell::fake_instagram
