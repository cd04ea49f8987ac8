/*
 * Compares the digest and base64url functions with Python's hashlib and base64 on the same bytes.
 * Each reference test hands its inputs to run_python_each in one call and checks the results by
 * index, so inputs and expected values must keep the same order. Digest sizes out of range and
 * files that cannot be read must throw.
 */
#include "fotowellpro/digest.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/python_oracle.hpp"
#include "support/sandbox.hpp"

namespace fotowellpro {
namespace {

using fotowell::testing::run_python_each;

// Repeatable test bytes: unsigned arithmetic wraps, so the fixed start value gives the same
// sequence on each call, and a shorter sample is a prefix of a longer one.
std::string sample(std::size_t size) {
    std::string data(size, '\0');
    unsigned state = 7;
    for (char& c : data) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 16);
    }
    return data;
}

TEST(DigestTest, Blake2bMatchesReferenceForEachSize) {
    const std::string data = sample(1000);
    const std::vector<std::size_t> sizes = {1, 16, 32, 64};
    std::vector<std::string> inputs;
    // The digest size goes in front as one byte, which the reference takes off again as d[0]
    // before it hashes d[1:].
    for (std::size_t size : sizes)
        inputs.push_back(std::string(1, static_cast<char>(size)) + data);
    std::vector<std::string> expected = run_python_each(
        "import hashlib\n"
        "def oracle(d): return hashlib.blake2b(d[1:], digest_size=d[0]).digest()\n",
        inputs);
    for (std::size_t i = 0; i < sizes.size(); ++i)
        EXPECT_EQ(blake2b_digest(data, sizes[i]), expected[i]) << "digest size " << sizes[i];
    EXPECT_THROW(blake2b_digest(data, 0), std::invalid_argument);
    EXPECT_THROW(blake2b_digest(data, 65), std::invalid_argument);
}

TEST(DigestTest, Base64UrlWithoutPaddingMatchesReference) {
    // Every remainder length, and bytes that map to the two URL-safe letters.
    std::vector<std::string> inputs = {"",     "f",     "fo",           "foo",
                                       "foob", "fooba", "\xfb\xff\xbf", sample(257)};
    std::vector<std::string> expected = run_python_each(
        "import base64\n"
        "def oracle(d): return base64.urlsafe_b64encode(d).rstrip(b'=')\n",
        inputs);
    for (std::size_t i = 0; i < inputs.size(); ++i)
        EXPECT_EQ(base64url_nopad(inputs[i]), expected[i]) << "input " << i;
    // The 24 bits split into the values 62, 63, 62, 63, the two places where this alphabet differs
    // from plain base64.
    EXPECT_EQ(base64url_nopad("\xfb\xff\xbf"), "-_-_");
}

class Sha256Test : public fotowell::testing::Sandbox {};

TEST_F(Sha256Test, TextAndFilesMatchReferenceAcrossChunkBoundaries) {
    // One byte below, at and above 65536, then 200000, which is three such blocks and 3392 bytes.
    const std::vector<std::string> inputs = {
        "", "abc", sample(65535), sample(65536), sample(65537), sample(200000)};
    std::vector<std::string> expected = run_python_each(
        "import hashlib\n"
        "def oracle(d): return hashlib.sha256(d).hexdigest().encode()\n",
        inputs);
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        std::filesystem::path file = sandbox_dir() / ("f" + std::to_string(i));
        // The temporary stream closes at the end of the statement, so the bytes are in the file
        // before it is hashed.
        std::ofstream(file, std::ios::binary).write(inputs[i].data(), inputs[i].size());
        EXPECT_EQ(sha256_hex(inputs[i]), expected[i]) << inputs[i].size() << " bytes";
        EXPECT_EQ(sha256_file_hex(file), expected[i]) << inputs[i].size() << " bytes";
    }
}

TEST_F(Sha256Test, UnreadableFileThrows) {
    EXPECT_THROW(sha256_file_hex(sandbox_dir() / "missing"), std::runtime_error);
    EXPECT_THROW(sha256_file_hex(sandbox_dir()), std::runtime_error);  // a folder
}

}  // namespace
}  // namespace fotowellpro
