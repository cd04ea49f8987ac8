#pragma once

// A second profile of the fake: private, and not followed by the fake's
// signed-in user. Its picture and record are open to all; its posts are not.

#include <cstdint>
#include <string>

#include "fake_instagram/fake_catalog.hpp"

namespace fotowell::fake_instagram {

inline constexpr const char* FAKE_PRIVATE_USERNAME = "private_user";
inline constexpr std::int64_t FAKE_PRIVATE_USER_ID = 4000000002;

Json fake_private_user_search_entry();
Json fake_private_user_record();
Json fake_private_user_iphone_record();
// Paths on the media host of its picture (normal and large).
std::string private_profile_pic_path();
std::string private_profile_pic_hd_path();

}  // namespace fotowell::fake_instagram
