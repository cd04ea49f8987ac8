/*
 * Checks how media is fetched and written to disk, using a fake service for the downloads and a
 * sandbox folder for the files. get_raw returns a response whose body write_raw then copies to a
 * file, and get_and_write_raw does both in one call. Data goes to a name ending in ".temp" first
 * and takes the final name once complete, so an existing file survives a broken transfer. Error
 * statuses turn into exceptions, and media requests neither send the session's cookies nor wait
 * for the rate limit.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "client_fakes.hpp"
#include "support/fake_service.hpp"
#include "support/sandbox.hpp"

namespace fotowellpro {
namespace {

using fotowell::testing::Answer;
using fotowell::testing::FakeHostMap;
using fotowell::testing::FakeService;
using fotowell::testing::generated_byte;
using fotowell::testing::MEDIA_HOST;
using fotowell::testing::TestContext;
namespace fs = std::filesystem;

// Opens in binary mode so that the bytes are compared exactly as written, without newline
// translation.
std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The service, host map and context are declared in the order they depend on one another, as
// members are built in that order.
class RawTransferTest : public fotowell::testing::Sandbox {
  protected:
    static ContextOptions unpaused(std::shared_ptr<HttpTransport> transport) {
        ContextOptions options;
        options.sleep = false;
        options.transport = std::move(transport);
        return options;
    }

    FakeService service;
    FakeHostMap hosts{service};
    TestContext test{unpaused(hosts.transport())};
    FotowellProContext& context = test.context;

    std::string media(const std::string& path) {
        return std::string("https://") + MEDIA_HOST + path;
    }
    std::string target(const std::string& name) { return (sandbox_dir() / name).string(); }
};

TEST_F(RawTransferTest, StreamsTheBodyIntoTheFileThroughATemporaryName) {
    Answer answer = Answer::text("", 200, "image/jpeg");
    // 3 * 1024 * 1024 + 5 gives the 3145733 bytes expected below. The odd five bytes leave a short
    // last piece for a copy loop working in blocks of a power of two.
    answer.generated_size = 3 * 1024 * 1024 + 5;
    answer.header("Last-Modified", "Wed, 21 Oct 2015 07:28:00 GMT");
    service.on("GET", "/pic.jpg", answer);
    // Puts a cookie into the session so that its absence from the recorded request proves
    // something.
    context.session().cookies.set("sessionid", "secret");

    HttpResponse response = context.get_raw(media("/pic.jpg"));
    EXPECT_EQ(response.header("Last-Modified"), "Wed, 21 Oct 2015 07:28:00 GMT");
    EXPECT_EQ(response.header("Content-Length"), "3145733");
    context.write_raw(response, target("pic.jpg"));

    std::string written = slurp(sandbox_dir() / "pic.jpg");
    ASSERT_EQ(written.size(), 3145733u);
    // Counting the differences gives one failure line at the end instead of up to three million.
    std::size_t mismatches = 0;
    for (std::size_t i = 0; i < written.size(); ++i)
        mismatches += written[i] != generated_byte(i);
    EXPECT_EQ(mismatches, 0u);
    EXPECT_FALSE(fs::exists(sandbox_dir() / "pic.jpg.temp"));
    EXPECT_EQ(test.logged, target("pic.jpg") + " ");
    // Media requests carry no session state.
    EXPECT_EQ(service.requests().at(0).cookie("sessionid"), "");
}

TEST_F(RawTransferTest, FollowsRedirectsAndDecodesCompressedBodies) {
    service.on("GET", "/moved.jpg", Answer::redirect(media("/real.jpg")));
    Answer compressed = Answer::text("picture bytes", 200, "image/jpeg");
    // The service sends the body compressed, while the file has to hold the plain bytes. The
    // redirect ahead of it must leave no trace in the file either.
    compressed.encoding = "gzip";
    service.on("GET", "/real.jpg", compressed);
    context.get_and_write_raw(media("/moved.jpg"), target("a.jpg"));
    EXPECT_EQ(slurp(sandbox_dir() / "a.jpg"), "picture bytes");
}

TEST_F(RawTransferTest, WritingBytesReplacesAnExistingFileInOneStep) {
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before it is replaced.
    std::ofstream(sandbox_dir() / "caption.txt") << "old";
    context.write_raw(std::string_view("new text"), target("caption.txt"));
    EXPECT_EQ(slurp(sandbox_dir() / "caption.txt"), "new text");
    EXPECT_FALSE(fs::exists(sandbox_dir() / "caption.txt.temp"));
}

TEST_F(RawTransferTest, ABrokenTransferLeavesOnlyTheTemporaryFile) {
    std::ofstream(sandbox_dir() / "video.mp4") << "previous";
    Answer broken = Answer::text("", 200, "video/mp4");
    broken.generated_size = 2 * 1024 * 1024;
    // Cuts the transfer after 700 KiB of the 2 MiB body, so some data has arrived when the error
    // comes.
    broken.truncate_after = 700 * 1024;
    service.on("GET", "/video.mp4", broken);
    EXPECT_THROW(context.get_and_write_raw(media("/video.mp4"), target("video.mp4")),
                 TransportError);
    // The old content is intact because the final name is not touched before the transfer has
    // finished; the partial data stays under the temporary name.
    EXPECT_EQ(slurp(sandbox_dir() / "video.mp4"), "previous");
    EXPECT_TRUE(fs::exists(sandbox_dir() / "video.mp4.temp"));

    // No answer is registered for this path, and the result is the not-found exception rather than
    // a file error about the missing folder: the status is judged before the target is opened.
    EXPECT_THROW(context.get_and_write_raw(media("/x.jpg"), target("missing-dir/x.jpg")),
                 QueryReturnedNotFoundException);
    EXPECT_FALSE(fs::exists(sandbox_dir() / "x.jpg.temp"));
}

TEST_F(RawTransferTest, StatusesMapToErrorTypes) {
    service.on("GET", "/forbidden.jpg", Answer::text("no", 403));
    service.on("GET", "/gone.jpg", Answer::text("no", 404));
    service.on("GET", "/broken.jpg", Answer::text("no", 500));
    service.on("GET", "/moved.mp4", Answer::redirect(media("/video.mp4")));
    service.on("GET", "/video.mp4", Answer::text(std::string(4321, 'v'), 200, "video/mp4"));
    try {
        context.get_raw(media("/forbidden.jpg"));
        ADD_FAILURE();
    } catch (const QueryReturnedForbiddenException& error) {
        EXPECT_EQ(std::string(error.what()),
                  "403 Forbidden when accessing https://scontent.cdninstagram.com/forbidden.jpg");
    }
    EXPECT_THROW(context.get_raw(media("/gone.jpg")), QueryReturnedNotFoundException);
    EXPECT_THROW(context.get_raw(media("/broken.jpg")), ConnectionException);
    EXPECT_THROW(context.head(media("/forbidden.jpg")), QueryReturnedForbiddenException);
    // By default head does not follow a redirect and treats it as an error. Passing true follows
    // it, and the length 4321 then comes from the final answer.
    EXPECT_THROW(context.head(media("/moved.mp4")), ConnectionException);
    EXPECT_EQ(context.head(media("/moved.mp4"), true).header("Content-Length"), "4321");
    // No pause, no rate wait for media.
    EXPECT_TRUE(test.rate().waits.empty());
}

}  // namespace
}  // namespace fotowellpro
