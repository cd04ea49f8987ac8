/*
 * Feeds raw header lines one at a time into a parser and checks the status, reason and headers it
 * collects. A blank line ends an answer, but after an interim one the parser starts afresh and
 * waits for the final answer. The headers are then taken out and handed to a response object,
 * which offers lookup by name. Feeding also reports when an answer has more header lines than the
 * limit given at construction.
 */
#include "fotowellpro/client/response_head.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "fotowellpro/client/http_response.hpp"

namespace {

using fotowellpro::HttpResponse;
using fotowellpro::ResponseHead;

// Returns the result of the last line alone, so a test about an earlier line has to feed it
// separately. An empty list yields "more".
ResponseHead::Fed feed_all(ResponseHead& head, std::initializer_list<std::string_view> lines) {
    ResponseHead::Fed fed = ResponseHead::Fed::more;
    for (std::string_view line : lines)
        fed = head.feed(line);
    return fed;
}

TEST(ResponseHead, ReadsAnHttp2AnswerWithLowerCaseNames) {
    ResponseHead head(100);
    EXPECT_EQ(feed_all(head, {"HTTP/2 200 \r\n", "content-type: image/jpeg\r\n",
                              "content-length: 24576\r\n", "set-cookie: csrftoken=abc; Path=/\r\n",
                              "set-cookie: rur=x\r\n"}),
              ResponseHead::Fed::more);
    EXPECT_FALSE(head.complete());
    EXPECT_EQ(head.feed("\r\n"), ResponseHead::Fed::complete);
    EXPECT_EQ(head.status(), 200);
    EXPECT_EQ(head.reason(), "OK");

    // Lookup by name ignores case and joins repeated headers with a comma, whereas header_list
    // keeps the received spelling and order. The two cookies therefore stay separate entries at
    // positions 2 and 3.
    const HttpResponse response(head.status(), head.reason(), "https://scontent.invalid/p.jpg",
                                head.take_headers(), nullptr);
    EXPECT_EQ(response.header("Content-Length"), "24576");
    EXPECT_EQ(response.header("Content-Type"), "image/jpeg");
    EXPECT_EQ(response.header("Set-Cookie"), "csrftoken=abc; Path=/, rur=x");
    ASSERT_EQ(response.header_list.size(), 4u);
    EXPECT_EQ(response.header_list[2].first, "set-cookie");
}

TEST(ResponseHead, StatusLinesOfEachVersion) {
    struct Case {
        std::string_view line;
        int status;
        std::string_view reason;
    };
    // HTTP/2 and HTTP/3 send no reason phrase, so a standard one is filled in from the status; 599
    // has none and stays empty. A status that is not a number reads as 0.
    for (const Case& c : {
             Case{"HTTP/2 404 \r\n", 404, "Not Found"},
             Case{"HTTP/2 429", 429, "Too Many Requests"},
             Case{"HTTP/2 302 \r\n", 302, "Found"},
             Case{"HTTP/3 503 \r\n", 503, "Service Unavailable"},
             Case{"HTTP/2 599 \r\n", 599, ""},
             // A server's own phrase stands; HTTP/1.1 without one stays without.
             Case{"HTTP/1.1 302 Moved Temporarily\r\n", 302, "Moved Temporarily"},
             Case{"HTTP/1.1 404 Not Found\r\n", 404, "Not Found"},
             Case{"HTTP/1.1 200 \r\n", 200, ""},
             Case{"HTTP/1.0 500\r\n", 500, ""},
             Case{"HTTP/1.1 abc\r\n", 0, ""},
         }) {
        ResponseHead head(100);
        head.feed(c.line);
        EXPECT_EQ(head.status(), c.status) << c.line;
        EXPECT_EQ(head.reason(), c.reason) << c.line;
    }
}

TEST(ResponseHead, DropsInterimAnswersAndJoinsFoldedLines) {
    ResponseHead head(100);
    // The blank line ends just the interim answer, so the result is still "more", and its
    // x-interim header must not appear among the final ones.
    EXPECT_EQ(feed_all(head, {"HTTP/1.1 100 Continue\r\n", "x-interim: 1\r\n", "\r\n"}),
              ResponseHead::Fed::more);
    // The line starting with a tab continues the one before it. The tab gives way to a single
    // space, making "first second" one header.
    EXPECT_EQ(feed_all(head, {"HTTP/2 201 \r\n", "x-note: first\r\n", "\tsecond\r\n", "\r\n"}),
              ResponseHead::Fed::complete);
    EXPECT_EQ(head.status(), 201);
    EXPECT_EQ(head.reason(), "Created");
    const auto headers = head.take_headers();
    ASSERT_EQ(headers.size(), 1u);
    EXPECT_EQ(headers[0].first, "x-note");
    EXPECT_EQ(headers[0].second, "first second");
}

TEST(ResponseHead, RefusesMoreHeaderLinesThanAllowedPerAnswer) {
    ResponseHead head(2);
    // The interim answer's lines do not count against the final one.
    feed_all(head, {"HTTP/1.1 103 Early Hints\r\n", "link: a\r\n", "link: b\r\n", "\r\n"});
    // The status line is not counted: with a limit of 2, "a" and "b" fit and "c" is refused.
    EXPECT_EQ(feed_all(head, {"HTTP/2 200 \r\n", "a: 1\r\n", "b: 2\r\n"}), ResponseHead::Fed::more);
    EXPECT_EQ(head.feed("c: 3\r\n"), ResponseHead::Fed::too_many_lines);
}

}  // namespace
