#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "fotowellpro/iterators/frozen_node_iterator.hpp"
#include "fotowellpro/iterators/node_iterator.hpp"
#include "fotowellpro/structures/json_exportable.hpp"

namespace fotowellpro {

class FotowellProContext;

using ResumeLoad = std::function<std::unique_ptr<JsonExportable>(FotowellProContext& context,
                                                                 const std::string& path)>;
using ResumeSave = std::function<void(const FrozenNodeIterator& state, const std::string& path)>;
// Names the resume file of an iteration from its magic text.
using ResumePathFormatter = std::function<std::string(const std::string& magic)>;
// The loop itself. is_resuming tells whether the iterator was thawed;
// start_index is then the number of items completely handled before, else 0.
using ResumableBlock = std::function<void(bool is_resuming, std::int64_t start_index)>;

// The structure-file reader and writer, as the program keeps resume files.
std::unique_ptr<JsonExportable> load_resume_file(FotowellProContext& context,
                                                 const std::string& path);
void save_resume_file(const FrozenNodeIterator& state, const std::string& path);

// The work of resumable_iteration; iterator is null for sequences that cannot
// be frozen.
void run_resumable_iteration(FotowellProContext& context, NodeIteratorCore* iterator,
                             const ResumeLoad& load, const ResumeSave& save,
                             const ResumePathFormatter& format_path, bool check_bbd, bool enabled,
                             const ResumableBlock& block);

// Runs block, the loop over iterator, so that an interrupted loop continues
// where it stopped next time. A usable resume file thaws the iterator first
// ("Resuming from {}."); a refused one (damaged, expired, mismatching, of
// another kind) is reported as a warning and the walk starts afresh. When
// block throws anything, the iterator is frozen into the resume file and the
// error goes on (a resume file that cannot be written is only warned about); when it completes, the
// resume file is deleted. With enabled false no file is read, written or deleted.
template <class Item>
void resumable_iteration(FotowellProContext& context, NodeIterator<Item>& iterator,
                         const ResumeLoad& load, const ResumeSave& save,
                         const ResumePathFormatter& format_path, bool check_bbd, bool enabled,
                         const ResumableBlock& block) {
    run_resumable_iteration(context, &iterator.core(), load, save, format_path, check_bbd, enabled,
                            block);
}

// Any other sequence has no state to keep: block runs with (false, 0) and
// nothing else happens.
template <class Sequence>
void resumable_iteration(FotowellProContext& context, Sequence& /*iterator*/,
                         const ResumeLoad& load, const ResumeSave& save,
                         const ResumePathFormatter& format_path, bool check_bbd, bool enabled,
                         const ResumableBlock& block) {
    run_resumable_iteration(context, nullptr, load, save, format_path, check_bbd, enabled, block);
}

}  // namespace fotowellpro
