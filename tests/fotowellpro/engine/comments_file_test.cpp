/*
 * Checks the comments file that update_comments keeps beside a post: merging with an earlier file,
 * moving an unreadable one aside, and saving and resuming a read that breaks off. The fixture
 * joins an engine to a FakeService, and its helpers build posts that either hold their comments or
 * must fetch them from handlers the test installs. The merged file is compared with a Python model
 * that gets the first run's file and the second run's nodes. Sandbox::SetUp has to run before
 * base, and with it comments_path(), can be used.
 */
#include "fotowellpro/engine/comments_file.hpp"
#include "fotowellpro/engine/post_download.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine_test_support.hpp"
#include "fotowellpro/exceptions.hpp"
#include "fotowellpro/iterators/node_iterator.hpp"
#include "support/fake_service.hpp"
#include "support/python_oracle.hpp"
#include "support/sandbox.hpp"

namespace fotowellpro {
namespace {

using fotowell::testing::Answer;
using fotowell::testing::CapturedOutput;
using fotowell::testing::FakeHostMap;
using fotowell::testing::FakeService;
using fotowell::testing::RecordedRequest;

// The merge, the answer filter and the layout, written from the rules alone:
// the file a second run must leave, from the first run's file and the
// comment nodes the second run reads.
constexpr const char* ORACLE = R"(
import json, sys
data = json.loads(sys.stdin.buffer.read())
def record(node, id_of=lambda node: node['id']):
    return {'id': id_of(node), 'created_at': int(node['created_at']), 'text': node['text'],
            'owner': node['owner'], 'likes_count': node.get('edge_liked_by', {}).get('count', 0)}
def comment(node):
    answers = [record(e['node'], lambda node: int(node['id'])) for e in node.get('edge_threaded_comments', {}).get('edges', [])]
    return {**record(node), 'answers': sorted(answers, key=lambda t: int(t['id']), reverse=True)}
def unique(records, combine=False):
    if not records:
        return []
    records = sorted(sorted(records, key=lambda t: int(t['id'])),
                     key=lambda t: int(t['created_at']), reverse=True)
    kept = [records[0]]
    for x, y in zip(records[:-1], records[1:]):
        if int(x['id']) != int(y['id']):
            kept.append(y)
            continue
        kept[-1]['likes_count'] = y.get('likes_count')
        if combine:
            answers = kept[-1].get('answers') or []
            answers.extend(y.get('answers', []))
            kept[-1]['answers'] = unique(answers)
    return kept
merged = unique(data['old'] + [comment(e['node']) for e in data['edges']], True)
answer_ids = {int(a['id']) for c in merged for a in c.get('answers', [])}
sys.stdout.write(json.dumps([c for c in merged if int(c['id']) not in answer_ids], indent=4))
)";

// Builds one comment in the GraphQL shape. The text goes through the JSON writer, so quotes,
// backslashes and line breaks in it are escaped; the id is inserted as it stands and must need no
// escaping.
std::string node(const std::string& id, int created_at, const std::string& text, int likes,
                 const std::string& answers = "") {
    std::string json = R"({"id": ")" + id + R"(", "created_at": )" + std::to_string(created_at) +
                       ", \"text\": " + to_json_compact(Json(text)) +
                       R"(, "owner": {"id": "100", "username": "ann", "is_verified": false})" +
                       R"(, "edge_liked_by": {"count": )" + std::to_string(likes) + "}";
    // The count of 9 is a filler that post_in_hand replaces with the real number of answers.
    if (!answers.empty())
        json += R"(, "edge_threaded_comments": {"count": 9, "edges": )" + answers + "}";
    return json + "}";
}

std::string edges(const std::vector<std::string>& nodes) {
    std::string text = "[";
    // The text starts as "[", so a length above 1 means an item is already there and a comma is
    // due. An empty list gives "[]".
    for (const auto& item : nodes)
        text += (text.size() > 1 ? ", " : "") + std::string(R"({"node": )") + item + "}";
    return text + "]";
}

// Binary mode keeps the bytes as they are, which the exact comparisons need. A file that cannot be
// opened reads as an empty string.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

class CommentsFileTest : public fotowell::testing::Sandbox {
  protected:
    // Runs before SetUp, so nothing here uses the sandbox folder.
    CommentsFileTest() {
        FotowellProSettings settings;
        settings.sleep = false;
        // With a single attempt a failed answer surfaces at once as an exception, without a retry.
        settings.max_connection_attempts = 1;
        settings.request_timeout = 5;
        settings.transport = hosts.transport();
        engine = std::make_unique<FotowellPro>(settings);
        output = std::make_unique<CapturedOutput>(engine->context());
        // Stands in for a login: update_comments throws LoginRequiredException when no username is
        // set.
        engine->context().username = "viewer";
    }

    void SetUp() override {
        Sandbox::SetUp();
        base = (sandbox_dir() / "2024-01-01_00-00-00_UTC").string();
    }

    // A post holding every comment and answer it counts.
    Post post_in_hand(const std::string& comment_edges) {
        Json edges_json = parse_json(comment_edges);
        // The count covers answers as well as comments: two comments, one of them with one answer,
        // make 3. With a count that matches, update_comments has nothing to fetch.
        std::int64_t count = static_cast<std::int64_t>(edges_json.size());
        for (Json& edge : edges_json) {
            if (Json* answers = find_answers(edge)) {
                count += static_cast<std::int64_t>((*answers)["edges"].size());
                (*answers)["count"] = (*answers)["edges"].size();
            }
        }
        return Post(engine->context(), Json{{"shortcode", "abc"},
                                            {"id", "7"},
                                            {"edge_media_to_parent_comment",
                                             {{"count", count}, {"edges", edges_json}}}});
    }

    // A post of 12 comments none of which are in hand: read through GraphQL.
    Post post_by_graphql() {
        // The 12 does not limit what the service hands out: one test serves 300 comments for this
        // post.
        return Post(engine->context(), parse_json(R"({"shortcode": "abc", "id": "7",
                                  "edge_media_to_parent_comment": {"count": 12, "edges": []}})"));
    }

    std::string comments_path() const { return base + "_comments.json"; }

    // GraphQL comment pages by cursor: pages[""] is the first one.
    void serve_pages(std::map<std::string, std::string> pages) {
        // The handler keeps its own copy of the pages, because it is called after serve_pages has
        // returned.
        service.on("GET", "/graphql/query", [pages](const RecordedRequest& request) {
            // The first request carries no "after", so the lookup falls back to the empty cursor,
            // the key of the first page.
            Json variables = parse_json(request.param("variables").value_or("{}"));
            auto page = pages.find(variables.value("after", ""));
            // A cursor without a page answers with status 500. Tests use this to break a read off:
            // they name a next cursor and leave its page out.
            if (page == pages.end())
                return Answer::json(R"({"message": "down"})", 500);
            return Answer::json(
                R"({"data": {"shortcode_media": {"edge_media_to_parent_comment": )" + page->second +
                R"(}}, "status": "ok"})");
        });
    }

    // Comments first..last, each created at its own number of seconds.
    static std::string page(int first, int last, const std::string& next_cursor) {
        std::vector<std::string> nodes;
        // The id serves as the creation time too, so newest first in the saved file means
        // descending ids: 1 to 3 are saved as 3, 2, 1.
        for (int id = first; id <= last; ++id)
            nodes.push_back(node(std::to_string(id), id, "c", 0));
        // An empty cursor marks the last page.
        const std::string info =
            next_cursor.empty()
                ? R"({"has_next_page": false})"
                : R"({"has_next_page": true, "end_cursor": ")" + next_cursor + R"("})";
        return R"({"edges": )" + edges(nodes) + R"(, "page_info": )" + info + "}";
    }

    // Resume files are told by their double suffix. The order of the result is that of the
    // directory listing, so tests rely on it only with a single file.
    std::vector<std::filesystem::path> resume_files() const {
        std::vector<std::filesystem::path> found;
        for (const auto& entry : std::filesystem::directory_iterator(sandbox_dir()))
            if (entry.path().string().ends_with(".json.xz"))
                found.push_back(entry.path());
        return found;
    }

    // The ids in the order of the file. Reading them as strings fails on a number, so this also
    // requires that comments read through GraphQL keep text ids.
    std::vector<std::string> saved_ids() const {
        std::vector<std::string> ids;
        for (const Json& comment : parse_json(read_file(comments_path())))
            ids.push_back(comment["id"].get<std::string>());
        return ids;
    }

    // Points into the edge passed in, so that post_in_hand can change the count in place; null
    // when the comment has no answers.
    static Json* find_answers(Json& edge) {
        auto& comment = edge["node"];
        return comment.contains("edge_threaded_comments") ? &comment["edge_threaded_comments"]
                                                          : nullptr;
    }

    // The order of these members matters: hosts is built from service, and the constructor body
    // uses hosts. Destruction runs the other way, so output goes before the engine whose context
    // it was given, and both go before the fakes.
    FakeService service;
    FakeHostMap hosts{service};
    std::unique_ptr<FotowellPro> engine;
    std::unique_ptr<CapturedOutput> output;
    std::string base;
};

TEST_F(CommentsFileTest, SecondRunMergesLikesAndAnswersAsThePythonReferenceDoes) {
    const std::string first_edges =
        edges({node("1", 100, "first \xc3\xa9", 1, edges({node("11", 110, "re", 0)})),
               node("2", 200, "second \xf0\x9f\x98\x80", 0)});
    update_comments(*engine, base, post_in_hand(first_edges));
    const std::string first_file = read_file(comments_path());
    // The file goes through Python's json and must come back byte for byte. That settles
    // indentation and escapes, not whether the comments are the right ones.
    EXPECT_EQ(first_file,
              fotowell::testing::run_python(
                  "import json, sys\n"
                  "sys.stdout.write(json.dumps(json.loads(sys.stdin.read()), indent=4))",
                  first_file));
    EXPECT_NE(first_file.find(R"("second \ud83d\ude00")"), std::string::npos);
    EXPECT_EQ(output->logged, "comments ");

    // Comment 1 goes from 1 to 5 likes, its answer 11 from 0 to 2, and answer 12 is new. Number 12
    // also comes as a comment of its own, which the merge must drop. Comment 2 is absent here and
    // has to survive from the first file.
    const std::string second_edges =
        edges({node("1", 100, "first \xc3\xa9", 5,
                    edges({node("11", 110, "re", 2), node("12", 120, "new answer", 0)})),
               node("3", 150, "say \"hi\"\\\n\ttab", 0), node("4", 200, "same time as 2", 0),
               node("12", 120, "new answer", 0)});
    update_comments(*engine, base, post_in_hand(second_edges));
    const std::string second_file = read_file(comments_path());

    // The model starts from the file the first run really wrote, so this comparison covers the
    // second run alone.
    Json oracle_input{{"old", parse_json(first_file)}, {"edges", parse_json(second_edges)}};
    EXPECT_EQ(second_file, fotowell::testing::run_python(ORACLE, to_json_compact(oracle_input)));

    // The same facts, stated directly.
    Json saved = parse_json(second_file);
    std::vector<std::string> ids;
    for (const Json& comment : saved)
        ids.push_back(comment["id"].get<std::string>());
    // 2 and 4 share the time 200 and stand by ascending id, then follow 3 at 150 and 1 at 100. 12
    // is gone, being an answer of 1.
    EXPECT_EQ(ids, (std::vector<std::string>{"2", "4", "3", "1"}));
    EXPECT_EQ(saved[3]["likes_count"], 5);
    ASSERT_EQ(saved[3]["answers"].size(), 2u);
    // Answers are newest first as well, 120 before 110, and their ids are numbers while those of
    // comments are text.
    EXPECT_EQ(saved[3]["answers"][0]["id"], 12);
    EXPECT_EQ(saved[3]["answers"][1]["id"], 11);
    EXPECT_EQ(saved[3]["answers"][1]["likes_count"], 2);
    EXPECT_EQ(saved[3]["owner"], parse_json(R"({"id": "100", "username": "ann",
                                                  "is_verified": false})"));
    // Python's json.dumps adds no final line break, and neither may this file.
    EXPECT_NE(second_file.back(), '\n');
    // Both posts held as many comments and answers as they count, so no request was needed.
    EXPECT_TRUE(service.requests().empty());
    // Its own file is read completely: nothing was moved aside.
    EXPECT_TRUE(output->errors.empty());
}

TEST(MergeCommentRecords, SameIdsMergeByValueAndTakeTheLaterLikeCount) {
    struct Case {
        const char* records;
        bool combine_answers;
        const char* expected;
    };
    // In the case that unites answers, the joined list 7, 8, 7 sorts to 8, 7, 7 by time. The
    // second 7 then merges into the first and, having no like count, leaves null there.
    const std::vector<Case> cases = {
        {"[]", true, "[]"},
        // An id read once as text (GraphQL) and once as a number (mobile API).
        {R"([{"id": "5", "created_at": 1, "likes_count": 1},
             {"id": 5, "created_at": 1, "likes_count": 2}])",
         false, R"([{"id": "5", "created_at": 1, "likes_count": 2}])"},
        // A later record without a like count leaves null.
        {R"([{"id": 5, "created_at": 1, "likes_count": 1}, {"id": 5, "created_at": 1}])", false,
         R"([{"id": 5, "created_at": 1, "likes_count": null}])"},
        // Newest first; equal times by ascending id, compared as numbers.
        {R"([{"id": "10", "created_at": 1}, {"id": "9", "created_at": 1},
             {"id": "1", "created_at": 2}])",
         false,
         R"([{"id": "1", "created_at": 2}, {"id": "9", "created_at": 1},
             {"id": "10", "created_at": 1}])"},
        // Answers of duplicates are united and merged in turn.
        {R"([{"id": 5, "created_at": 1, "answers": [{"id": 7, "created_at": 3}]},
             {"id": 5, "created_at": 1, "likes_count": 0,
              "answers": [{"id": 8, "created_at": 4}, {"id": 7, "created_at": 3}]}])",
         true,
         // The later duplicate answer leaves its missing like count as null.
         R"([{"id": 5, "created_at": 1,
              "answers": [{"id": 8, "created_at": 4}, {"id": 7, "created_at": 3, "likes_count": null}],
              "likes_count": 0}])"},
        // Without combining, the kept record keeps its own answers.
        {R"([{"id": 5, "created_at": 1, "answers": [{"id": 7, "created_at": 3}]},
             {"id": 5, "created_at": 1, "likes_count": 0, "answers": []}])",
         false,
         R"([{"id": 5, "created_at": 1, "answers": [{"id": 7, "created_at": 3}],
              "likes_count": 0}])"},
    };
    for (const auto& item : cases) {
        EXPECT_EQ(merge_comment_records(parse_json(item.records), item.combine_answers),
                  parse_json(item.expected))
            << item.records;
    }
}

// A file that cannot be read completely may hold comments the service no
// longer has: it is moved aside, never overwritten.
TEST_F(CommentsFileTest, AnUnreadableFileIsMovedAsideAndReplacedByTheNewComments) {
    const std::string complete =
        R"([{"id": "4", "created_at": 5, "text": "kept", "likes_count": 0, "answers": []}])";
    // One earlier file and what must become of it; saved is the number of comments in the file
    // after the run.
    struct Case {
        const char* old_content;
        std::size_t saved;
        const char* aside;  // name suffix of the moved file, or empty
    };
    // The cases share one sandbox, so the moved files pile up and each new one takes the next free
    // suffix. The first four contents are no JSON, nothing at all, an object in place of a list,
    // and a list whose entries are not comment records.
    for (const Case& item :
         {Case{"not json", 1, ".damaged"}, Case{"", 1, ".damaged_2"},
          Case{"{\"id\": 1}", 1, ".damaged_3"}, Case{"[1, {\"text\": \"no id\"}]", 1, ".damaged_4"},
          Case{complete.c_str(), 2, ""}}) {
        { std::ofstream(comments_path(), std::ios::binary) << item.old_content; }
        output->errors.clear();
        // The fresh comment was created at 10, after the 5 of the one in the complete file, so it
        // comes first in both outcomes.
        update_comments(*engine, base, post_in_hand(edges({node("5", 10, "fresh", 0)})));
        Json saved = parse_json(read_file(comments_path()));
        ASSERT_EQ(saved.size(), item.saved) << item.old_content;
        EXPECT_EQ(saved[0]["id"], "5") << item.old_content;
        if (*item.aside) {
            const std::string aside = comments_path() + item.aside;
            // The moved file must keep its old bytes, so that nothing in it is lost.
            EXPECT_EQ(read_file(aside), item.old_content);
            EXPECT_EQ(output->errors,
                      std::vector<std::string>{"Warning: " + comments_path() +
                                               " could not be read completely; moved it to " +
                                               aside + "."});
        } else {
            // A file that reads completely is merged and not moved, which makes two comments and
            // no fifth .damaged file.
            EXPECT_TRUE(output->errors.empty()) << output->errors.front();
            EXPECT_FALSE(std::filesystem::exists(comments_path() + ".damaged_5"));
        }
    }
}

TEST_F(CommentsFileTest, LoggedOutFailsBeforeWritingAnything) {
    // The post has its comment in hand, so the exception cannot come from a request: the login is
    // checked even when nothing needs fetching.
    engine->context().username.reset();
    EXPECT_THROW(update_comments(*engine, base, post_in_hand(edges({node("5", 10, "x", 0)}))),
                 LoginRequiredException);
    EXPECT_FALSE(std::filesystem::exists(comments_path()));
}

TEST_F(CommentsFileTest, EveryTwoHundredFiftiethCommentLogsItsNumber) {
    std::string comments;
    // These nodes have the shape of the mobile API, with "pk" for the id and "user" for the owner.
    // 501 comments go just past the second multiple of 250.
    for (int pk = 1; pk <= 501; ++pk) {
        comments += (pk > 1 ? ", " : "") + std::string(R"({"pk": )") + std::to_string(pk) +
                    R"(, "created_at": 1, "text": "t", "comment_like_count": 0,
                    "child_comment_count": 0, "user": {"pk": 9, "username": "m",
                    "is_private": false, "full_name": "", "profile_pic_url": ""}})";
    }
    // A post that counts 501 comments and holds none is read from this path, unlike the post of
    // 12, which goes through GraphQL.
    service.on("GET", "/api/v1/media/7/comments/",
               Answer::json(R"({"comments": [)" + comments + R"(], "status": "ok"})"));
    update_comments(*engine, base,
                    Post(engine->context(), parse_json(R"({"shortcode": "abc", "id": "7",
                                       "edge_media_to_parent_comment": {"count": 501, "edges": []}})")));
    // The three bytes are an ellipsis. Each number is logged without a line break, so the progress
    // and the closing word share one line.
    EXPECT_EQ(output->logged,
              "250\xe2\x80\xa6"
              "500\xe2\x80\xa6"
              "comments ");
    EXPECT_EQ(parse_json(read_file(comments_path())).size(), 501u);
}

TEST_F(CommentsFileTest, ACancelSavesTheCommentsReadAndTheNextRunResumesAfterThem) {
    // The 250th comment is the hundredth of the second page, so the cancel falls inside a page and
    // not between two.
    serve_pages({{"", page(1, 150, "c1")}, {"c1", page(151, 300, "")}});
    bool cancel_at_250 = true;
    // This sink takes the place of the one that fills output->logged, so it has to append the text
    // itself. Throwing from it breaks the run off in the middle of the comments.
    engine->context().set_log_sink([&](const std::string& text, const std::string& end, bool) {
        output->logged += text + end;
        if (cancel_at_250 && text == "250")
            throw AbortDownloadException("cancelled");
    });

    EXPECT_THROW(update_comments(*engine, base, post_by_graphql()), AbortDownloadException);
    // Number 250 is logged before its comment is kept, so the exception leaves 249 in the file.
    EXPECT_EQ(saved_ids().size(), 249u);
    const auto resume = resume_files();
    ASSERT_EQ(resume.size(), 1u);
    // Finding the prefix at position 0 means the path starts with it, so the resume file lies
    // beside the comments file.
    EXPECT_EQ(resume[0].string().rfind(base + "_iterator_", 0), 0u);
    EXPECT_EQ(resume[0].extension(), ".xz");
    // The line break in front ends the line of progress numbers.
    EXPECT_NE(output->logged.find("\nSaved resume information to " + resume[0].string() + "."),
              std::string::npos);

    // The sink still in place sees this change by reference and now lets the number 250 pass.
    cancel_at_250 = false;
    output->logged.clear();
    service.clear_requests();
    update_comments(*engine, base, post_by_graphql());
    // The number 250 appears again: counting goes on from the first run, and the comment at which
    // it was cancelled is delivered once more.
    EXPECT_EQ(output->logged,
              "Resuming from " + resume[0].string() + ".\n" +
                  "250\xe2\x80\xa6Iteration complete, deleted resume information file " +
                  resume[0].string() + ".\ncomments ");
    const auto ids = saved_ids();
    // 249 comments from the file and the 51 from 250 to 300 make 300, so the cancelled one was
    // neither lost nor doubled.
    ASSERT_EQ(ids.size(), 300u);
    EXPECT_EQ(ids.front(), "300");
    EXPECT_EQ(ids.back(), "1");
    EXPECT_TRUE(resume_files().empty());
    // The fresh iterator asks for the first page; the rest comes from the
    // page kept in the resume file.
    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 1u);
    // No "after" is sent, which shows that this is the request for the first page.
    EXPECT_EQ(requests[0].param("variables"), R"({"shortcode":"abc","first":12})");
}

TEST_F(CommentsFileTest, ALostConnectionStillSavesTheCommentsRead) {
    // Page c1 is announced but not served, so the second request fails after three comments.
    serve_pages({{"", page(1, 3, "c1")}});
    EXPECT_THROW(update_comments(*engine, base, post_by_graphql()), ConnectionException);
    EXPECT_EQ(saved_ids(), (std::vector<std::string>{"3", "2", "1"}));
    // The resume file stays behind after a failure, ready for a later run.
    EXPECT_EQ(resume_files().size(), 1u);
}

TEST_F(CommentsFileTest, WithoutAResumePrefixNoResumeFileIsWritten) {
    serve_pages({{"", page(1, 3, "c1")}});
    FotowellProSettings settings;
    settings.sleep = false;
    settings.max_connection_attempts = 1;
    // The prefix is part of the settings given at construction, so this test needs an engine of
    // its own.
    settings.resume_prefix.reset();
    settings.transport = hosts.transport();
    FotowellPro no_resume(settings);
    CapturedOutput captured(no_resume.context());
    no_resume.context().username = "viewer";
    // The helper ties its post to the fixture's engine; only the node is taken over, into a post
    // of the new engine.
    Post post(no_resume.context(), post_by_graphql().node());

    EXPECT_THROW(update_comments(no_resume, base, post), ConnectionException);
    // The comments read before the failure are saved even though the read cannot be resumed.
    EXPECT_EQ(saved_ids().size(), 3u);
    EXPECT_TRUE(resume_files().empty());
}

TEST_F(CommentsFileTest, APostDownloadWritesTheCommentsFileBesideItsMedia) {
    FotowellProSettings settings;
    settings.sleep = false;
    // {target} becomes the name given to download_post, here "ann", which puts the file into the
    // folder ann.
    settings.dirname_pattern = (sandbox_dir() / "{target}").string();
    // Without pictures and metadata the comments file is the part of the download under test, and
    // the fake service needs no media handler.
    settings.download_pictures = false;
    settings.save_metadata = false;
    settings.download_comments = true;
    settings.transport = hosts.transport();
    FotowellPro downloader(settings);
    CapturedOutput captured(downloader.context());
    downloader.context().username = "viewer";
    // 1704067200 is midnight UTC on 1 January 2024, which gives the file name expected below. The
    // count of 1 matches the one edge, so the comments come from the post itself.
    Post post(downloader.context(),
              Json{{"shortcode", "abc"},
                   {"id", "7"},
                   {"__typename", "GraphImage"},
                   {"is_video", false},
                   {"taken_at_timestamp", 1704067200},
                   {"edge_media_to_parent_comment",
                    {{"count", 1}, {"edges", parse_json(edges({node("5", 10, "hi", 0)}))}}}});

    download_post(downloader, post, "ann");
    const auto path = sandbox_dir() / "ann" / "2024-01-01_00-00-00_UTC_comments.json";
    EXPECT_EQ(parse_json(read_file(path))[0]["text"], "hi");
    // update_comments logs the word and a space, as in the tests above; the post download adds the
    // line break.
    EXPECT_EQ(captured.logged, "comments \n");
}

}  // namespace
}  // namespace fotowellpro
