/*
 * Checks that structures turned into JSON come back as the same kind of object, through a file for
 * a post and in memory for a profile and a hashtag. The loaders return a base pointer, so each
 * test uses dynamic_cast to find the concrete type before reading values. Request counts show how
 * often post metadata was fetched.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "fotowellpro/structures/hashtag.hpp"
#include "fotowellpro/structures/post.hpp"
#include "fotowellpro/structures/structure_files.hpp"
#include "model_fixture.hpp"

namespace fotowellpro {
namespace {

using fotowell::testing::ModelTest;

class ModelStructureFilesTest : public ModelTest {};

TEST_F(ModelStructureFilesTest, PostsProfilesAndHashtagsComeBackAsTheirOwnKind) {
    on_graphql("8845758582119845",
               R"({"data": {"xdt_shortcode_media": {"__typename": "XDTGraphImage",
                   "shortcode": "B", "title": "T"}}, "status": "ok"})");
    Post post(context,
              parse_json(R"({"shortcode": "B", "owner": {"id": "5", "username": "Ann"}})"));
    // The result is dropped on purpose: the node has no title, so the call fetches the metadata
    // and merges it before the post is saved.
    post.title();
    const std::string post_file = (sandbox_dir() / "post.json.xz").string();
    save_structure_to_file(post, post_file);
    auto loaded = load_structure_from_file(context, post_file);
    auto* loaded_post = dynamic_cast<Post*>(loaded.get());
    ASSERT_NE(loaded_post, nullptr);
    EXPECT_EQ(loaded_post->title(), "T");
    // The scripted metadata has no owner, so this value survived from the original node through
    // the merge and the file.
    EXPECT_EQ(loaded_post->owner_username(), "ann");
    // The first export merged the metadata, so a second one writes the same node.
    EXPECT_EQ(get_json_structure(post), get_json_structure(*loaded_post));

    Profile profile(context, parse_json(R"({"username": "ann", "id": "5"})"));
    auto loaded_profile = load_structure(context, get_json_structure(profile));
    ASSERT_NE(dynamic_cast<Profile*>(loaded_profile.get()), nullptr);
    EXPECT_EQ(dynamic_cast<Profile&>(*loaded_profile).userid(), 5);

    Hashtag hashtag(context, Json{{"name", "cats"}});
    auto loaded_hashtag = load_structure(context, get_json_structure(hashtag));
    ASSERT_NE(dynamic_cast<Hashtag*>(loaded_hashtag.get()), nullptr);
    EXPECT_EQ(dynamic_cast<Hashtag&>(*loaded_hashtag).name(), "cats");
    // The single request is the one made by title(); saving and loading the three structures added
    // none.
    EXPECT_EQ(graphql_requests().size(), 1u);
}

TEST_F(ModelStructureFilesTest, ABareShortcodeDocumentLoadsThePostWithOneRequest) {
    on_graphql("8845758582119845",
               R"({"data": {"xdt_shortcode_media": {"__typename": "XDTGraphSidecar",
                   "shortcode": "B"}}, "status": "ok"})");
    // The document has a shortcode but nothing that names its kind, and is still taken as a post.
    auto loaded = load_structure(context, Json{{"shortcode", "B"}});
    auto* post = dynamic_cast<Post*>(loaded.get());
    ASSERT_NE(post, nullptr);
    // The type comes from the fetched metadata, with the XDT prefix removed.
    EXPECT_EQ(post->typename_(), "GraphSidecar");
    EXPECT_EQ(graphql_requests().size(), 1u);
}

}  // namespace
}  // namespace fotowellpro
