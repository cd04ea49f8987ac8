/*
 * Keeps a post's comments in a JSON file that grows over repeated runs. update_comments reads the
 * records already there, appends the ones it fetches, and hands them all to save_comments, which
 * merges duplicates and rewrites the file. Records from disk are filtered before that, because
 * sorting and merging rely on a numeric id and created_at. The walk can be resumed, and what it
 * gathered is saved even when it ends in an exception.
 */
#include "fotowellpro/engine/comments_file.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <system_error>
#include <vector>

#include "fotowellpro/atomic_file.hpp"
#include "fotowellpro/damaged_file.hpp"
#include "fotowellpro/iterators/resumable_iteration.hpp"
#include "fotowellpro/structures/json_lookup.hpp"
#include "fotowellpro/structures/post_comments.hpp"

namespace fotowellpro {
namespace {

// Ids arrive as numbers or decimal text; times as whole or fractional seconds.
std::optional<std::int64_t> numeric(const Json* value) {
    if (value == nullptr)
        return std::nullopt;
    // The cast drops the fraction, so 12.9 becomes 12. NaN and infinity have no integer value and
    // count as absent, as casting them would be undefined.
    if (value->is_number_float())
        return std::isfinite(value->get<double>())
                   ? std::optional<std::int64_t>(static_cast<std::int64_t>(value->get<double>()))
                   : std::nullopt;
    try {
        return json_int64(*value);
    } catch (const Error&) {
        return std::nullopt;
    }
}

std::optional<std::int64_t> member(const Json& record, const char* key) {
    auto found = record.find(key);
    return numeric(found == record.end() ? nullptr : &*found);
}

// Dereferences without a check: the record must have passed usable or been built by comment_record
// or answer_record.
std::int64_t id_of(const Json& record) {
    return *member(record, "id");
}

bool usable(const Json& record) {
    return record.is_object() && member(record, "id") && member(record, "created_at");
}

// The pointer leads into the record and holds just as long as the record does.
const Json* answers_of(const Json& record) {
    auto found = record.find("answers");
    return found != record.end() && found->is_array() ? &*found : nullptr;
}

// Records that a merge cannot order (hand-edited or damaged) are left out
// rather than failing every later run over this post. `complete` tells
// whether everything the file held was kept.
Json usable_records(const Json& records, bool& complete) {
    Json kept = Json::array();
    complete = records.is_array();
    if (!complete)
        return kept;
    for (const Json& record : records) {
        if (!usable(record)) {
            complete = false;
            continue;
        }
        // The record is copied whole, so fields this code does not know survive the rewrite;
        // answers alone is replaced by its filtered form.
        Json copy = record;
        if (const Json* answers = answers_of(record)) {
            Json usable_answers = Json::array();
            std::copy_if(answers->begin(), answers->end(), std::back_inserter(usable_answers),
                         usable);
            // A shorter filtered list means that an answer was dropped, so the file counts as
            // incomplete.
            complete = complete && usable_answers.size() == answers->size();
            copy["answers"] = std::move(usable_answers);
        }
        kept.push_back(std::move(copy));
    }
    return kept;
}

// What a comments file holds that can be merged. A file that cannot be read
// completely is moved aside first, so the rewrite never destroys comments
// that may be gone from the service by now.
Json read_comments_file(FotowellProContext& context, const std::string& path) {
    // No file yet is the normal first run, not damage.
    if (!std::filesystem::exists(path))
        return Json::array();
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    if (!in)
        throw std::filesystem::filesystem_error("cannot read comments file", path,
                                                std::error_code(errno, std::generic_category()));
    in.close();
    Json records = Json::array();
    bool complete = false;
    try {
        // If parsing throws, records keeps its empty array, and the damaged text survives in the
        // file moved aside.
        records = usable_records(parse_json(content.str()), complete);
    } catch (const JsonDecodeError&) {
        complete = false;
    }
    // The usable records are still returned after the move, so they also go into the new file.
    if (!complete) {
        const std::string aside = move_damaged_aside(path).string();
        context.error("Warning: " + path + " could not be read completely; moved it to " + aside +
                      ".");
    }
    return records;
}

std::int64_t whole_seconds(const DateTime& time) {
    return static_cast<std::int64_t>(to_timestamp(time));
}

Json answer_record(const PostCommentAnswer& answer) {
    return Json{{"id", answer.id},
                {"created_at", whole_seconds(answer.created_at_utc)},
                {"text", answer.text},
                {"owner", answer.owner.export_node()},
                {"likes_count", answer.likes_count}};
}

Json comment_record(const PostComment& comment) {
    Json record{{"id", comment.id()},
                {"created_at", whole_seconds(comment.created_at_utc())},
                {"text", comment.text()},
                {"owner", comment.owner().export_node()},
                {"likes_count", comment.likes_count()}};
    std::vector<Json> answers;
    // Reads the answers to their end, so an exception here leaves the comment out of the list
    // entirely; answers are not saved in part.
    while (auto answer = comment.answers().next())
        answers.push_back(answer_record(*answer));
    std::stable_sort(answers.begin(), answers.end(),
                     [](const Json& a, const Json& b) { return id_of(a) > id_of(b); });
    record["answers"] = answers;
    return record;
}

// A record may turn up both on its own and as an answer. If comment 7 holds answer 9 and there is
// also a top-level 9, the latter is dropped and 9 stays inside 7. The ids are collected from all
// merged comments before filtering, since the parent may come later in the order than its answer.
void save_comments(const std::string& path, const Json& records) {
    const Json merged = merge_comment_records(records, true);
    std::set<std::int64_t> answer_ids;
    for (const Json& comment : merged) {
        if (const Json* answers = answers_of(comment))
            for (const Json& answer : *answers)
                answer_ids.insert(id_of(answer));
    }
    Json kept = Json::array();
    for (const Json& comment : merged) {
        if (!answer_ids.count(id_of(comment)))
            kept.push_back(comment);
    }
    write_file_atomically(path, to_json_pretty(kept));
}

}  // namespace

// Orders records newest first and folds those with equal ids into one. Each record needs a usable
// id and created_at. The first of a set of duplicates gives the text and other fields, the last
// gives likes_count: a stored id 5 with 3 likes and a fetched one with 8 become the stored record
// with 8.
Json merge_comment_records(const Json& records, bool combine_answers) {
    std::vector<Json> sorted;
    if (records.is_array())
        sorted.assign(records.begin(), records.end());
    if (sorted.empty())
        return Json::array();
    // Two stable sorts give one order: created_at descending, then id ascending among equal times.
    // Equal ids with the same time thus lie side by side, which the loop below needs, and stay in
    // input order, so a stored record precedes a fetched one.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Json& a, const Json& b) { return id_of(a) < id_of(b); });
    std::stable_sort(sorted.begin(), sorted.end(), [](const Json& a, const Json& b) {
        return *member(a, "created_at") > *member(b, "created_at");
    });

    Json merged = Json::array();
    merged.push_back(sorted.front());
    for (std::size_t i = 1; i < sorted.size(); ++i) {
        const Json& newer = sorted[i];
        // Compared by value: a comment read once through GraphQL (id as text)
        // and once through the mobile API (id as number) is the same comment.
        if (id_of(newer) != id_of(sorted[i - 1])) {
            merged.push_back(newer);
            continue;
        }
        Json& kept = merged.back();
        auto likes = newer.find("likes_count");
        // A later duplicate without a count sets null rather than leaving the older number.
        kept["likes_count"] = likes != newer.end() ? *likes : Json(nullptr);
        if (combine_answers) {
            Json combined = Json::array();
            if (const Json* answers = answers_of(kept))
                combined = *answers;
            if (const Json* answers = answers_of(newer))
                combined.insert(combined.end(), answers->begin(), answers->end());
            // Passing false ends the recursion after one level: answers are merged among
            // themselves, but nothing nested in them is.
            kept["answers"] = merge_comment_records(combined, false);
        }
    }
    return merged;
}

void update_comments(FotowellPro& engine, const std::string& filename, const Post& post) {
    FotowellProContext& context = engine.context();
    const std::string path = filename + "_comments.json";
    Json comments = read_comments_file(context, path);
    PostComments sequence = get_comments(post);
    NodeIterator<PostComment>* iterator = sequence.node_iterator();
    const std::optional<std::string>& prefix = engine.settings().resume_prefix;
    auto resume_path = [&](const std::string& magic) {
        return filename + "_" + prefix.value_or("") + "_" + magic + ".json.xz";
    };
    try {
        // There may be no iterator behind the sequence, in which case a null core is passed.
        // Resuming depends on whether a prefix is set; the empty text used for an absent one above
        // merely keeps resume_path well formed.
        run_resumable_iteration(context, iterator ? &iterator->core() : nullptr, load_resume_file,
                                save_resume_file, resume_path, engine.settings().check_resume_bbd,
                                prefix.has_value(),
                                [&](bool /*is_resuming*/, std::int64_t start_index) {
                                    // Counting goes on from the resumed position: starting at 240,
                                    // the tenth comment read brings the progress mark "250".
                                    std::int64_t number = start_index;
                                    while (auto comment = sequence.next()) {
                                        if (++number % 250 == 0)
                                            context.log(std::to_string(number), "…", true);
                                        // Appended to the list outside the callback, so the
                                        // handler below still has these records when the walk
                                        // throws.
                                        comments.push_back(comment_record(*comment));
                                    }
                                });
    } catch (...) {
        // Whatever ended the walk (a cancel, a lost connection), the comments
        // read so far are kept; the resume file continues after them.
        if (!comments.empty()) {
            // A failure to save is reported and goes no further, so that the rethrow below passes
            // on the exception that ended the walk and not this one.
            try {
                save_comments(path, comments);
            } catch (const std::exception& error) {
                context.error("Saving comments to " + path + " failed: " + error.what());
            }
        }
        throw;
    }
    // A post without stored or fetched comments gets no file. Stored ones alone are enough for a
    // rewrite, which matters after a damaged file was moved aside.
    if (!comments.empty()) {
        save_comments(path, comments);
        context.log("comments", " ", true);
    }
}

}  // namespace fotowellpro
