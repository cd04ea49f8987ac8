#include "fotowellpro/iterators/resumable_iteration.hpp"

#include <chrono>
#include <filesystem>

#include "fotowellpro/client/context.hpp"
#include "fotowellpro/exceptions.hpp"
#include "fotowellpro/json.hpp"
#include "fotowellpro/structures/structure_files.hpp"
#include "fotowellpro/xz.hpp"

namespace fotowellpro {
namespace {

double now_seconds() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

// Thaws iterator from the file at path; throws when the file is not usable.
void thaw_from(FotowellProContext& context, NodeIteratorCore& iterator, const ResumeLoad& load,
               const std::string& path, bool check_bbd) {
    std::unique_ptr<JsonExportable> loaded = load(context, path);
    const auto* state = dynamic_cast<const FrozenNodeIterator*>(loaded.get());
    if (state == nullptr)
        throw InvalidArgumentException("Invalid type.");
    if (check_bbd && state->best_before && *state->best_before != 0 &&
        *state->best_before < now_seconds())
        throw InvalidArgumentException("\"Best before\" date exceeded.");
    iterator.thaw(*state);
}

}  // namespace

// Only an iterator's record: any other kind would be made, a post by
// shortcode fetched over the network, before being refused.
std::unique_ptr<JsonExportable> load_resume_file(FotowellProContext&, const std::string& path) {
    return std::make_unique<FrozenNodeIterator>(load_frozen_iterator_from_file(path));
}

void save_resume_file(const FrozenNodeIterator& state, const std::string& path) {
    save_structure_to_file(state, path);
}

void run_resumable_iteration(FotowellProContext& context, NodeIteratorCore* iterator,
                             const ResumeLoad& load, const ResumeSave& save,
                             const ResumePathFormatter& format_path, bool check_bbd, bool enabled,
                             const ResumableBlock& block) {
    if (!enabled || iterator == nullptr) {
        block(false, 0);
        return;
    }
    const std::string path = format_path(iterator->magic());
    const bool file_existed = std::filesystem::is_regular_file(path);
    bool is_resuming = false;
    std::int64_t start_index = 0;
    if (file_existed) {
        std::string refusal;
        try {
            thaw_from(context, *iterator, load, path, check_bbd);
            is_resuming = true;
            start_index = iterator->total_index();
            context.log("Resuming from " + path + ".");
        } catch (const InvalidArgumentException& error) {
            refusal = error.what();
        } catch (const XzError& error) {
            refusal = error.what();
        } catch (const JsonDecodeError& error) {
            refusal = error.what();
        } catch (const MalformedStructureError& error) {
            // An incomplete record would otherwise stop every later run of this
            // download until someone deletes the file by hand.
            refusal = error.what();
        }
        if (!is_resuming)
            context.error("Warning: Not resuming from " + path + ": " + refusal);
    }

    try {
        block(is_resuming, start_index);
    } catch (...) {
        try {
            std::filesystem::path parent = std::filesystem::path(path).parent_path();
            if (!parent.empty())
                std::filesystem::create_directories(parent);
            save(iterator->freeze(), path);
            context.log("\nSaved resume information to " + path + ".");
        } catch (const std::exception& error) {
            // A full disk fails the save too; the walk's own error says what
            // went wrong and must not be replaced by this one.
            context.error("Warning: Could not save resume information to " + path + ": " +
                          error.what());
        }
        throw;
    }

    if (file_existed) {
        std::filesystem::remove(path);
        context.log("Iteration complete, deleted resume information file " + path + ".");
    }
}

}  // namespace fotowellpro
