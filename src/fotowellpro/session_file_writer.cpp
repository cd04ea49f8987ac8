#include "fotowellpro/session_file_codec.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "fotowellpro/utf8.hpp"

namespace fotowellpro {
namespace {

constexpr char kProto = '\x80';
constexpr char kFrame = '\x95';
constexpr char kEmptyDict = '\x7D';
constexpr char kMemoize = '\x94';
constexpr char kMark = '\x28';
constexpr char kSetItem = '\x73';
constexpr char kSetItems = '\x75';
constexpr char kStop = '\x2E';
constexpr char kShortText = '\x8C';
constexpr char kText = '\x58';
constexpr char kText8 = '\x8D';

constexpr std::size_t kFrameTarget = 65536;
// A header would cost more than it saves on a shorter frame.
constexpr std::size_t kFrameMinimum = 4;
constexpr std::size_t kBatchSize = 1000;

void append_le(std::string& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
}

// Collects opcodes into the open frame and moves each finished frame, with
// its length header, to the output.
class FramedOutput {
  public:
    void put(char opcode) { frame_.push_back(opcode); }

    // Frames close only between objects, once they reached the target size.
    void object_boundary() {
        if (frame_.size() >= kFrameTarget) {
            commit();
        }
    }

    // Large texts go outside any frame so a reader need not buffer them twice.
    void put_text(std::string_view text) {
        const std::uint64_t size = text.size();
        std::string header;
        if (size <= 0xFF) {
            frame_.push_back(kShortText);
            append_le(frame_, size, 1);
            frame_.append(text);
            return;
        }
        if (size > 0xFFFFFFFFu) {
            header.push_back(kText8);
            append_le(header, size, 8);
        } else {
            header.push_back(kText);
            append_le(header, size, 4);
        }
        if (size < kFrameTarget) {
            frame_.append(header);
            frame_.append(text);
            return;
        }
        commit();
        out_.append(header);
        out_.append(text);
    }

    std::string finish() {
        commit();
        return std::move(out_);
    }

  private:
    void commit() {
        if (frame_.size() >= kFrameMinimum) {
            out_.push_back(kFrame);
            append_le(out_, frame_.size(), 8);
        }
        out_.append(frame_);
        frame_.clear();
    }

    std::string out_{kProto, '\x04'};
    std::string frame_;
};

// First place, last value: what a mapping built from the pairs would hold.
CookieMapping as_mapping(const CookieMapping& cookies) {
    CookieMapping entries;
    std::unordered_map<std::string_view, std::size_t> position;
    for (const auto& [name, value] : cookies) {
        if (!is_valid_utf8(name)) {
            throw SessionFileError("cannot write session file: a cookie name is not valid UTF-8");
        }
        if (!is_valid_utf8(value)) {
            throw SessionFileError("cannot write session file: the value of cookie \"" + name +
                                   "\" is not valid UTF-8");
        }
        auto [it, inserted] = position.try_emplace(name, entries.size());
        if (inserted) {
            entries.emplace_back(name, value);
        } else {
            entries[it->second].second = value;
        }
    }
    return entries;
}

void put_memoized_text(FramedOutput& out, std::string_view text) {
    out.object_boundary();
    out.put_text(text);
    out.put(kMemoize);
}

}  // namespace

std::string encode_session_file(const CookieMapping& cookies) {
    const CookieMapping entries = as_mapping(cookies);
    FramedOutput out;
    out.put(kEmptyDict);
    out.put(kMemoize);
    if (entries.size() == 1) {
        put_memoized_text(out, entries[0].first);
        put_memoized_text(out, entries[0].second);
        out.put(kSetItem);
    } else if (entries.size() > 1) {
        // Batches of kBatchSize; a count that is a multiple of it ends with an
        // empty batch, as the format's other writers do.
        std::size_t next = 0;
        std::size_t in_batch;
        do {
            out.put(kMark);
            in_batch = 0;
            while (next < entries.size() && in_batch < kBatchSize) {
                put_memoized_text(out, entries[next].first);
                put_memoized_text(out, entries[next].second);
                ++next;
                ++in_batch;
            }
            out.put(kSetItems);
        } while (in_batch == kBatchSize);
    }
    out.put(kStop);
    return out.finish();
}

}  // namespace fotowellpro
