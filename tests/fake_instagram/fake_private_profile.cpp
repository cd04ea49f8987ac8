/*
 * Builds the JSON descriptions of the private profile in three sizes. The search entry is the
 * base, and the two records copy it and add fields, so a change to the entry shows up in all of
 * them.
 */
#include "fake_instagram/fake_private_profile.hpp"

namespace fotowell::fake_instagram {

std::string private_profile_pic_path() {
    return std::string("/fake/") + FAKE_PRIVATE_USERNAME + "/profile_pic.jpg";
}

std::string private_profile_pic_hd_path() {
    return std::string("/fake/") + FAKE_PRIVATE_USERNAME + "/profile_pic_hd.jpg";
}

Json fake_private_user_search_entry() {
    return Json{{"pk", std::to_string(FAKE_PRIVATE_USER_ID)},
                {"id", std::to_string(FAKE_PRIVATE_USER_ID)},
                {"username", FAKE_PRIVATE_USERNAME},
                {"full_name", "Private User"},
                {"is_private", true},
                {"is_verified", false},
                {"profile_pic_url", media_url(private_profile_pic_path())}};
}

Json fake_private_user_record() {
    Json record = fake_private_user_search_entry();
    // update() adds these keys to the entry's own and would overwrite any of the same name. The
    // timeline counts 5 posts but lists no edges and has no next page, which is how the private
    // posts stay hidden.
    record.update(
        Json{{"biography", ""},
             {"external_url", nullptr},
             {"is_business", false},
             {"category", nullptr},
             {"media_count", 5},
             {"follower_count", 3},
             {"following_count", 2},
             {"hd_profile_pic_url_info", Json{{"url", media_url(private_profile_pic_hd_path())}}},
             {"friendship_status", Json{{"following", false}}},
             {"edge_owner_to_timeline_media",
              Json{{"count", 5},
                   {"edges", Json::array()},
                   {"page_info", Json{{"has_next_page", false}, {"end_cursor", nullptr}}}}}});
    return record;
}

// The shorter record holds no timeline and no friendship status; its post count of 5 has to agree
// with the longer one.
Json fake_private_user_iphone_record() {
    Json user = fake_private_user_search_entry();
    user["media_count"] = 5;
    user["hd_profile_pic_url_info"] = Json{{"url", media_url(private_profile_pic_hd_path())}};
    return user;
}

}  // namespace fotowell::fake_instagram
