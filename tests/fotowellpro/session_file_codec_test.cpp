/*
 * Checks the session file encoder and decoder against fixed hex streams and against a real Python
 * interpreter. The fixture trades data with Python through files in the sandbox: cases go out as
 * JSON, pickled streams come back as binary files, and streams of our own are unpickled there and
 * returned as JSON. The exact cases feed both directions, and without_duplicates gives the mapping
 * that Python's dict would hold for them. The later tests need no Python: they feed hand-written
 * streams to the decoder to pin down memo handling, refusals with their messages, and cut-off
 * input.
 */
#include "fotowellpro/session_file_codec.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "support/python_oracle.hpp"
#include "support/sandbox.hpp"

namespace fotowellpro {
namespace {

using fotowell::testing::from_hex;
using fotowell::testing::to_hex;

// Python's own pickle module is the reference for the stream format: it
// writes streams for us to read and reads the streams we write.
class SessionFileCodecTest : public fotowell::testing::Sandbox {
  protected:
    // An empty name yields the directory with a trailing separator, which run_python relies on:
    // its scripts build file names as d + 'cases.json'.
    std::string path(const std::string& name) const { return (sandbox_dir() / name).string(); }

    void write_file(const std::string& name, std::string_view bytes) const {
        std::ofstream(path(name), std::ios::binary).write(bytes.data(), bytes.size());
    }

    std::string read_file(const std::string& name) const {
        std::ifstream in(path(name), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    // The script finds the sandbox's files through ORACLE_DIR.
    void run_python(const std::string& script) const {
        fotowell::testing::run_python(script, {}, "ORACLE_DIR='" + path("") + "'");
    }

    // pickle.dumps(dict(pairs), protocol) for each protocol and case, in one
    // run since starting Python is the slow part.
    std::map<int, std::vector<std::string>> python_dumps(const std::vector<CookieMapping>& cases,
                                                         const std::vector<int>& protocols) {
        // A mapping turns into a JSON array of two-element arrays, not an object, so order and
        // repeated names reach Python, where dict(pairs) settles the duplicates.
        write_file("cases.json", nlohmann::json(cases).dump());
        // The protocol list is spliced in as JSON, since a dump such as [2,3,4,5] is also a valid
        // Python list. The output names carry protocol and case index, as in py4_0.bin, and the
        // loop below reads them back by the same scheme.
        run_python(
            "import json, os, pickle\n"
            "d = os.environ['ORACLE_DIR']\n"
            "cases = json.load(open(d + 'cases.json', encoding='utf-8'))\n"
            "for p in " +
            nlohmann::json(protocols).dump() +
            ":\n"
            "    for i, pairs in enumerate(cases):\n"
            "        open(d + 'py%d_%d.bin' % (p, i), 'wb').write(pickle.dumps(dict(pairs), "
            "protocol=p))\n");
        std::map<int, std::vector<std::string>> streams;
        for (int protocol : protocols) {
            for (std::size_t i = 0; i < cases.size(); ++i) {
                streams[protocol].push_back(
                    read_file("py" + std::to_string(protocol) + "_" + std::to_string(i) + ".bin"));
            }
        }
        return streams;
    }

    // pickle.loads of each stream, required to give a dict of str to str.
    std::vector<CookieMapping> python_loads(const std::vector<std::string>& streams) {
        for (std::size_t i = 0; i < streams.size(); ++i) {
            write_file("ours" + std::to_string(i) + ".bin", streams[i]);
        }
        // Types are asserted inside Python because the JSON that comes back would no longer show
        // them: an OrderedDict, for instance, would give the same list of items.
        run_python(
            "import json, os, pickle\n"
            "d = os.environ['ORACLE_DIR']\n"
            "out = []\n"
            "for i in range(" +
            std::to_string(streams.size()) +
            "):\n"
            "    m = pickle.loads(open(d + 'ours%d.bin' % i, 'rb').read())\n"
            "    assert type(m) is dict, type(m)\n"
            "    assert all(type(x) is str for kv in m.items() for x in kv)\n"
            "    out.append(list(m.items()))\n"
            "json.dump(out, open(d + 'loaded.json', 'w', encoding='utf-8'))\n");
        return nlohmann::json::parse(read_file("loaded.json")).get<std::vector<CookieMapping>>();
    }
};

// Mappings whose texts are all distinct objects in Python, so that its
// writer has no reason to emit memo references and must agree byte for byte.
std::vector<CookieMapping> exact_cases() {
    auto many = [](int count) {
        CookieMapping cookies;
        for (int i = 0; i < count; ++i) {
            cookies.emplace_back("name" + std::to_string(i), "value" + std::to_string(i));
        }
        return cookies;
    };
    // The sizes sit on borders where the stream changes form. Python's pickler stores pairs in
    // batches of at most 1000, so 999, 1000, 1001 and 2000 pairs land just below, on, just past
    // and at twice that limit.
    return {
        {},
        {{"sessionid", "123%3Aabc"}},
        {{"sessionid", "123%3Aabc"}, {"csrftoken", "tok"}, {"ds_user_id", "123"}},
        {{"café", "naïve ünïcödé"}, {"emoji", "😀🎉 and 中文"}},
        // 255 bytes still take the short form, 256 the four-byte one.
        {{"short", std::string(255, 's')}, {"long", std::string(256, 'l')}},
        // Just under and at the size that leaves the frame.
        {{"under", std::string(65535, 'u')}, {"at", std::string(65536, 'a')}},
        {{"huge", std::string(200000, 'h') + "é"}},
        {{"first", "x1"}, {"big", std::string(70000, 'b')}, {"after", "x2"}},
        // Several frames closed between texts once they pass 65536 bytes.
        {{"p1", std::string(30000, '1')},
         {"p2", std::string(30000, '2')},
         {"p3", std::string(30000, '3')},
         {"p4", std::string(30000, '4')},
         {"p5", std::string(30000, '5')}},
        many(999),
        many(1000),
        many(1001),
        many(2000),
        // Python's dict keeps the first place and the last value.
        {{"dup", "first"}, {"other", "o"}, {"dup", "second"}},
    };
}

// Models what Python's dict makes of the pairs, for use as the expected value: dup=first, other=o,
// dup=second becomes dup=second, other=o.
CookieMapping without_duplicates(const CookieMapping& cookies) {
    CookieMapping result;
    for (const auto& [name, value] : cookies) {
        const std::string& wanted = name;  // clang 14 captures no structured binding
        auto same = std::find_if(result.begin(), result.end(),
                                 [&](const auto& entry) { return entry.first == wanted; });
        if (same == result.end()) {
            result.emplace_back(name, value);
        } else {
            same->second = value;
        }
    }
    return result;
}

TEST_F(SessionFileCodecTest, KnownStreams) {
    // Three bytes of body (7d empty dict, 94 memoize, 2e stop) get no frame, as Python leaves the
    // frame out below four bytes.
    EXPECT_EQ(to_hex(encode_session_file({})), "80047d942e");
    // Here 95 opens a frame whose eight-byte little-endian length is 0c, or 12: two bytes for the
    // memoized dict, four for each of the two memoized texts, then 73 to store the pair and 2e to
    // stop. A single pair uses 73 and needs no mark.
    EXPECT_EQ(to_hex(encode_session_file({{"a", "b"}})),
              "8004950c000000000000007d948c0161948c016294732e");
    EXPECT_EQ(decode_session_file(from_hex("80047d942e")), CookieMapping{});
    EXPECT_EQ(decode_session_file(from_hex("8004950c000000000000007d948c0161948c016294732e")),
              (CookieMapping{{"a", "b"}}));
    // Python refers to the second, identical empty text through the memo.
    EXPECT_EQ(
        decode_session_file(from_hex("80049512000000000000007d94288c0178948c00948c0179946802752e")),
        (CookieMapping{{"x", ""}, {"y", ""}}));
}

TEST_F(SessionFileCodecTest, WritesWhatPythonWritesAndPythonReadsIt) {
    const auto cases = exact_cases();
    const auto expected = python_dumps(cases, {4})[4];
    std::vector<std::string> ours;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        ours.push_back(encode_session_file(cases[i]));
        EXPECT_EQ(to_hex(ours.back()), to_hex(expected[i])) << "case " << i;
        EXPECT_EQ(decode_session_file(ours.back()), without_duplicates(cases[i])) << "case " << i;
    }
    const auto loaded = python_loads(ours);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(loaded[i], without_duplicates(cases[i])) << "case " << i;
    }
}

TEST_F(SessionFileCodecTest, ReadsEveryProtocolPythonWrites) {
    CookieMapping shared_objects;
    // Enough texts that memo indices pass 255: Python then uses the four-byte
    // memo opcodes, and a repeated empty text becomes a far memo reference.
    for (int i = 0; i < 200; ++i) {
        // The mapping takes memo index 0 and the pairs follow, so k0 is 1, v0 is 2, k127 is 255
        // and v127 is the first text at 256.
        shared_objects.emplace_back("k" + std::to_string(i), "v" + std::to_string(i));
    }
    // e1 lands at index 401 and its empty text at 402, so e2's value refers back to 402, which
    // does not fit a one-byte index.
    shared_objects.emplace_back("e1", "");
    shared_objects.emplace_back("e2", "");
    shared_objects.emplace_back("same1", "z");
    shared_objects.emplace_back("same2", "z");
    auto cases = exact_cases();
    cases.push_back(shared_objects);
    // Protocols 2 to 5 are read here, while 1 and 6 appear among the refusals below. The bytes
    // differ between protocols, so the decoded mapping is compared and not the stream.
    for (const auto& [protocol, streams] : python_dumps(cases, {2, 3, 4, 5})) {
        for (std::size_t i = 0; i < cases.size(); ++i) {
            EXPECT_EQ(decode_session_file(streams[i]), without_duplicates(cases[i]))
                << "protocol " << protocol << " case " << i;
        }
    }
}

TEST_F(SessionFileCodecTest, ProtocolThreeTwinLoadsLikeProtocolFour) {
    // Protocol 3 has no frames and names its memo slots: 71 00 puts the dict at slot 0, and 58
    // 01000000 61 71 01 is the text a, with a four-byte little-endian length of 1, put at slot 1.
    const std::string protocol3 = from_hex(
        "80037d7100"
        "28"
        "5801000000617101"
        "5801000000627102"
        "5801000000637103"
        "5801000000647104"
        "752e");
    EXPECT_EQ(decode_session_file(protocol3), (CookieMapping{{"a", "b"}, {"c", "d"}}));
    EXPECT_EQ(decode_session_file(protocol3),
              decode_session_file(encode_session_file({{"a", "b"}, {"c", "d"}})));
}

TEST_F(SessionFileCodecTest, MemoAndStoreSemantics) {
    struct Case {
        const char* name;
        std::string hex;
        CookieMapping expected;
    };
    // In the third stream 71 0a puts the text a at slot 10 while slots 0 to 9 are unused, and 68
    // 0a pushes it again as the value, so memo indices may have gaps. The long pair does the same
    // with 00010000, little-endian 256. In the last stream 63 would be refused if it were read.
    const Case cases[] = {
        {"later store replaces in place",
         "80047d28"
         "8c0161"
         "8c0131"
         "8c0162"
         "8c0132"
         "8c0161"
         "8c0133"
         "752e",
         {{"a", "3"}, {"b", "2"}}},
        // The memo holds the mapping itself, so entries stored after it was
        // memoized show when it is fetched back.
        {"memo refers, never copies",
         "80047d94"
         "8c0161"
         "8c0162"
         "73"
         "6800"
         "2e",
         {{"a", "b"}}},
        {"put at an index, get it back",
         "80047d"
         "8c0161"
         "710a"
         "680a"
         "732e",
         {{"a", "a"}}},
        {"long put and get",
         "80047d"
         "8c0161"
         "7200010000"
         "6a00010000"
         "732e",
         {{"a", "a"}}},
        {"bytes after stop are ignored",
         "80047d942e"
         "63ffff",
         {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decode_session_file(from_hex(c.hex)), c.expected) << c.name;
    }
}

TEST_F(SessionFileCodecTest, RejectsEveryDamagedStream) {
    struct Case {
        const char* name;
        std::string bytes;
        const char* message;
    };
    const std::string huge_marks = "\x80\x04" + std::string(1'000'000, '(') + ".";
    // '}' is the empty dict opcode 7d. The tail announces a one-byte text that is not there, so
    // the error is raised while a million mappings are still on the stack and have to be released.
    const std::string huge_mappings = "\x80\x04" + std::string(1'000'000, '}') + "\x8c\x01";
    // In the one-byte-short case the frame claims 4 bytes and 7d942e supplies 3. The cut sequence
    // declares one byte, e2, which starts a three-byte UTF-8 character. The opcode 4e, Python's
    // None, is refused when it is read, before the result check is reached.
    const Case cases[] = {
        {"empty", "", "it is empty"},
        {"no protocol marker", from_hex("7d942e"), "no protocol marker"},
        {"protocol 1", from_hex("80017d2e"), "unsupported protocol 1"},
        {"protocol 6", from_hex("80067d2e"), "unsupported protocol 6"},
        {"object lookup", from_hex("800463627569746c696e730a6576616c0a942e"),
         "unsupported opcode 0x63"},
        {"call after a valid mapping", from_hex("80047d94295258"), "unsupported opcode 0x29"},
        {"none as result", from_hex("80044e2e"), "unsupported opcode 0x4E"},
        {"no stop", from_hex("80047d94"), "ends inside an opcode"},
        {"frame past the end", from_hex("800495ffffffffffffffff7d942e"), "frame of"},
        {"frame one byte short",
         from_hex("8004950400000000000000"
                  "7d942e"),
         "only 3 bytes"},
        {"huge 8-byte text length", from_hex("80048dffffffffffffffff"), "ends inside a text"},
        {"huge 4-byte text length", from_hex("800458ffffffff61"), "ends inside a text"},
        {"empty memo index", from_hex("80047d68052e"), "memo index 5 is empty"},
        {"empty long memo index", from_hex("80047d6affffffff2e"), "memo index 4294967295"},
        {"byte that is no UTF-8", from_hex("80047d8c01ff2e"), "not valid UTF-8"},
        {"encoded surrogate", from_hex("80047d8c03eda0802e"), "not valid UTF-8"},
        {"overlong form", from_hex("80047d8c02c0802e"), "not valid UTF-8"},
        {"cut sequence", from_hex("80047d8c01e22e"), "not valid UTF-8"},
        {"mapping as value", from_hex("80047d8c01617d732e"), "not a text"},
        {"mapping as key", from_hex("80047d7d8c0161732e"), "not a text"},
        {"text as result", from_hex("80048c01612e"), "result is not a mapping"},
        {"set item on empty stack", from_hex("8004732e"), "holds no value"},
        {"set item into a text", from_hex("80048c01788c01618c0162732e"), "without a mapping"},
        {"memo after a mark", from_hex("80047d28942e"), "holds no value"},
        {"set items, odd count", from_hex("80047d288c0161752e"), "odd number"},
        {"set items without mark", from_hex("80047d8c01618c0162752e"), "without a mark"},
        {"set items, no mapping", from_hex("8004288c01618c0162752e"), "without a mapping"},
        {"stop on a mark", from_hex("80047d282e"), "holds no value"},
        {"deep stack of marks", huge_marks, "holds no value"},
        {"deep stack of mappings", huge_mappings, "ends inside a text"},
    };
    for (const auto& c : cases) {
        // A try block, since the message is compared as well as the type. Another exception, such
        // as std::bad_alloc from the length ffffffffffffffff, would escape the catch and fail the
        // test.
        try {
            decode_session_file(c.bytes);
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const SessionFileError& error) {
            EXPECT_THAT(error.what(), ::testing::HasSubstr(c.message)) << c.name;
        }
    }
}

TEST_F(SessionFileCodecTest, EveryTruncationIsRejected) {
    // The 300 t's need the four-byte length form and é is two bytes long, so some cuts fall inside
    // a length field or a character. The longest cut lacks just the final stop opcode.
    const std::string stream = encode_session_file(
        {{"sessionid", "1%3Aabc"}, {"csrftoken", std::string(300, 't')}, {"mid", "é"}});
    for (std::size_t length = 0; length < stream.size(); ++length) {
        EXPECT_THROW(decode_session_file(std::string_view(stream).substr(0, length)),
                     SessionFileError)
            << "length " << length;
    }
}

TEST_F(SessionFileCodecTest, WriterRefusesTextsItCouldNotReadBack) {
    // ff occurs nowhere in valid UTF-8, and c080 is an overlong form of the zero byte. One sits in
    // a value and the other in a name, so both sides of a pair are covered.
    EXPECT_THROW(encode_session_file({{"sessionid", "\xff"}}), SessionFileError);
    EXPECT_THROW(encode_session_file({{"\xc0\x80", "v"}}), SessionFileError);
}

}  // namespace
}  // namespace fotowellpro
