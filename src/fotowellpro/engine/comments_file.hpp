#pragma once

#include <string>

#include "fotowellpro/engine/fotowellpro_engine.hpp"
#include "fotowellpro/json.hpp"
#include "fotowellpro/structures/post.hpp"

namespace fotowellpro {

// Reads the post's comments and merges them into filename + "_comments.json":
// comments fetched again appear once with their newer like count and the
// union of their answers; comments gone from the service stay. A walk over a
// GraphQL node iterator is resumable (resume file beside the comments file).
// When the walk ends with any error, the comments gathered so far are saved
// before the error goes on. Logs the fragment "comments" when it saved.
// Throws LoginRequiredException before writing anything when not logged in.
void update_comments(FotowellPro& engine, const std::string& filename, const Post& post);

// The merge of comment (or answer) records: ordered newest first, equal times
// by ascending id; of records with the same id the first stays and takes the
// like count of the later ones, and with combine_answers the union of their
// answers (merged the same way).
Json merge_comment_records(const Json& records, bool combine_answers);

}  // namespace fotowellpro
