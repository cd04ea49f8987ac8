/*
 * Checks the URL helpers against Python's urllib, so the expected values come from a second
 * implementation and not from this project. Apart from the encode_form test, which uses literals,
 * a test writes its cases into a short Python script, gets one output line per case and compares
 * the lines by index. The line count is asserted first, because a script that printed too little
 * would otherwise be read past its end. Where results may hold arbitrary bytes, both sides are
 * compared as hex, which keeps newlines and non-ASCII text out of the line protocol.
 */
#include "fotowellpro/url_encoding.hpp"

#include "support/python_oracle.hpp"

#include <gtest/gtest.h>

namespace fotowellpro {
namespace {

using fotowell::testing::python_bytes_list;
using fotowell::testing::run_python_lines;
using fotowell::testing::to_hex;

TEST(UrlEncodingTest, QuotePlusMatchesPythonOnEveryByte) {
    std::string every_byte;
    for (int b = 0; b < 256; ++b)
        every_byte += char(b);
    // The first case is not valid UTF-8 as a whole. Python's quote_plus takes bytes as well as
    // str, so this script passes cases on without the decode() that the later ones need.
    const std::vector<std::string> cases{every_byte, "a b+c&d=e/f~g", "caf\u00e9 \U0001F600", ""};
    const auto expected =
        run_python_lines("from urllib.parse import quote_plus\nfor case in " +
                         python_bytes_list(cases) + ":\n    print(quote_plus(case))\n");
    ASSERT_EQ(expected.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(quote_plus(cases[i]), expected[i]) << i;
}

TEST(UrlEncodingTest, EncodeFormKeepsOrderAndEncodesBothSides) {
    // Fields come out in the order given, not sorted. A space turns into "+", while "&" and "="
    // inside a value turn into %26 and %3D so that they cannot be read as separators. An empty
    // value still keeps its "=".
    EXPECT_EQ(encode_form({{"variables", R"({"id":"1","first":12})"},
                           {"doc_id", "123"},
                           {"a b", "x&y=z"},
                           {"empty", ""}}),
              "variables=%7B%22id%22%3A%221%22%2C%22first%22%3A12%7D&doc_id=123&a+b=x%26y%3Dz&"
              "empty=");
    EXPECT_EQ(encode_form({}), "");
}

TEST(UrlEncodingTest, UnquotePlusMatchesPython) {
    // "+" is replaced before escapes are decoded, so "a+b%2Bc" gives "a b+c". Broken escapes stay
    // as written: "%41%zz%4" gives "A%zz%4". Escapes that do not form valid UTF-8, such as "%FF",
    // become U+FFFD.
    const std::vector<std::string> cases{
        "plain",      "a+b%2Bc",        "%41%zz%4",  "%c3%A9",       "%FF",  "%E2%82", "%ED%A0%80",
        "%23%23cats", "\u00e9%C3%A9+x", "%C3\u00e9", "%F0%9F%98%80", "100%", "%%41",
    };
    const auto expected = run_python_lines(
        "from urllib.parse import unquote_plus\nfor case in " + python_bytes_list(cases) +
        ":\n    print(unquote_plus(case.decode()).encode().hex())\n");
    ASSERT_EQ(expected.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(to_hex(unquote_plus(cases[i])), expected[i]) << cases[i];
}

// Must produce the same text as the Python print in the test below: "q=1&q=2" gives "71=31,32,;".
// Names are written in the order items() yields them, so the comparison also pins that order to
// the one of Python's dict.
std::string describe(const FormFields& fields) {
    std::string out;
    for (const auto& [name, values] : fields.items()) {
        out += to_hex(name) + "=";
        for (const std::string& value : values)
            out += to_hex(value) + ",";
        out += ";";
    }
    return out;
}

TEST(UrlEncodingTest, ParseQsMatchesPythonAndDropsBlankValues) {
    // In the second case "a=" and "b" have no value and are dropped, yet "=v" stays under an empty
    // name. The expected line is "=76,;63=312032,;61=33,;", with "a" last because only its later
    // "a=3" counts.
    const std::vector<std::string> cases{
        "q=%23cats&q=dogs&query=cats%20dogs", "a=&b&=v&c=1+2&&a=3", "hl=en&q=", "x=a=b;y=2", "",
        "caf%C3%A9=%E2%82%AC&caf\u00e9=2",
    };
    const auto expected = run_python_lines(
        "from urllib.parse import parse_qs\nfor case in " + python_bytes_list(cases) +
        ":\n"
        "    fields = parse_qs(case.decode())\n"
        "    print(''.join(k.encode().hex() + '=' + ''.join(v.encode().hex() + ',' for v in vs)"
        " + ';' for k, vs in fields.items()))\n");
    ASSERT_EQ(expected.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(describe(parse_qs(cases[i])), expected[i]) << cases[i];
    EXPECT_EQ(parse_qs("q=%23cats&q=dogs").values("q"),
              (std::vector<std::string>{"#cats", "dogs"}));
    EXPECT_TRUE(parse_qs("q=").values("q").empty());
}

TEST(UrlEncodingTest, SplitUrlMatchesPythonIncludingRefusals) {
    const std::vector<std::string> cases{
        "https://www.instagram.com/natgeo/?hl=en#top",
        "HTTPS://Example.COM/A/B?x=1",
        "//host/path?q",
        "instagram.com/natgeo",
        "https://instagram.com",
        " \x01https://x/y",
        "ht\ttps://ex\nample.com/a\rb",
        "a:b",
        "1a:b/c",
        "mailto:someone@example.com",
        "path?q=1#f?g",
        "https://x#frag?not-query",
        "http://[::1]:80/x",
        "http://[fe80::1%25eth0]/",
        "http://[::1/x",
        "http://::1]/x",
        "http://[1.2.3.4]/",
        "http://[vA.b]/",
        "http://[nothost]/",
        "http://exa\uff0fmple/",
        "http://exa\u00e9mple.com/",
        "https://www.instagram.com/explore/tags/caf%C3%A9/",
    };
    // Each part is printed behind a colon, so an empty part still shows: "a:b" gives ":61 : :62 :
    // :".
    const auto expected = run_python_lines(
        "from urllib.parse import urlsplit\nfor case in " + python_bytes_list(cases) +
        ":\n"
        "    try:\n"
        "        print(' '.join(':' + p.encode().hex() for p in urlsplit(case.decode())))\n"
        "    except ValueError:\n"
        "        print('refused')\n");
    ASSERT_EQ(expected.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        auto split = split_url(cases[i]);
        std::string mine = "refused";
        if (split)
            mine = ":" + to_hex(split->scheme) + " :" + to_hex(split->netloc) + " :" +
                   to_hex(split->path) + " :" + to_hex(split->query) + " :" +
                   to_hex(split->fragment);
        EXPECT_EQ(mine, expected[i]) << cases[i];
    }
}

}  // namespace
}  // namespace fotowellpro
