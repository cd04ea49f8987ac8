/*
 * Decodes a session file by running its opcodes on a small stack machine: texts and mappings are
 * pushed, memo opcodes save and recall them, and set opcodes move pairs from the stack into a
 * mapping. The stop opcode turns the mapping on top into the returned list. Until then texts
 * remain views into the input, which must therefore outlive the reader. Every malformed step
 * throws through one helper that reports where the current opcode began.
 */
#include "fotowellpro/session_file_codec.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "fotowellpro/utf8.hpp"

namespace fotowellpro {
namespace {

// A Mark carries no data; it only shows where the pairs of a batch begin.
enum class Kind : std::uint8_t { Mark, Text, Mapping };

// Texts are views into the input, mappings indices into the reader's list,
// so memo references never copy data and memory stays linear in the input.
struct Item {
    Kind kind;
    std::string_view text;
    // Index into mappings_, meaningful only when kind is Mapping.
    std::size_t mapping = 0;
};

// One hash index serves all mappings of a stream, so the key pairs the mapping's number with the
// name; the same name in two mappings gives two separate keys.
struct EntryKey {
    std::size_t mapping;
    std::string_view name;
    bool operator==(const EntryKey&) const = default;
};

struct EntryKeyHash {
    std::size_t operator()(const EntryKey& key) const {
        // The multiplier spreads small mapping numbers over the whole word, so equal names in
        // different mappings rarely share a hash. Mapping 0 leaves the name's hash unchanged.
        return std::hash<std::string_view>{}(key.name) ^ (key.mapping * 0x9E3779B97F4A7C15ull);
    }
};

using Entries = std::vector<std::pair<std::string_view, std::string_view>>;

std::string hex_byte(unsigned char byte) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", byte);
    return text;
}

class StreamReader {
  public:
    explicit StreamReader(std::string_view input) : input_(input) {}

    // Runs opcodes until stop (0x2E). Running out of input first is an error, because the take of
    // the next opcode then fails.
    CookieMapping read() {
        if (input_.empty()) {
            throw SessionFileError("malformed session file: it is empty");
        }
        if (static_cast<unsigned char>(input_[0]) != 0x80) {
            fail("no protocol marker at the start");
        }
        while (true) {
            // Recorded before the opcode is taken, so an error in its operands still names the
            // opcode's own first byte.
            opcode_at_ = pos_;
            const auto opcode = static_cast<unsigned char>(take(1, "an opcode")[0]);
            if (opcode == 0x2E) {
                return result();
            }
            apply(opcode);
        }
    }

  private:
    void apply(unsigned char opcode) {
        switch (opcode) {
            case 0x80: {
                const auto protocol = read_number(1, "the protocol number");
                if (protocol < 2 || protocol > 5) {
                    fail("unsupported protocol " + std::to_string(protocol));
                }
                break;
            }
            case 0x95: {
                const auto length = read_number(8, "a frame header");
                // Only the announced length is checked. The frame's content is then read as
                // ordinary opcodes, and its end is not tracked.
                if (length > input_.size() - pos_) {
                    fail("frame of " + std::to_string(length) + " bytes but only " +
                         std::to_string(input_.size() - pos_) + " bytes remain");
                }
                break;
            }
            case 0x7D:
                // The new mapping's number is the list's size before it grows, so the push must
                // come before emplace_back: the first mapping gets 0.
                stack_.push_back({Kind::Mapping, {}, mappings_.size()});
                mappings_.emplace_back();
                break;
            case 0x28:
                stack_.push_back({Kind::Mark, {}, 0});
                break;
            case 0x8C:
                push_text(read_number(1, "a text length"));
                break;
            case 0x58:
                push_text(read_number(4, "a text length"));
                break;
            case 0x8D:
                push_text(read_number(8, "a text length"));
                break;
            case 0x94:
                // The number is the count of entries so far, so in a stream that only uses this
                // opcode the third memoised item gets index 2.
                memo_[memo_.size()] = top();
                break;
            case 0x71:
                // The index comes from the stream and may repeat; a later item then replaces the
                // earlier one.
                memo_[read_number(1, "a memo index")] = top();
                break;
            case 0x72:
                memo_[read_number(4, "a memo index")] = top();
                break;
            case 0x68:
                push_memo(read_number(1, "a memo index"));
                break;
            case 0x6A:
                push_memo(read_number(4, "a memo index"));
                break;
            case 0x73:
                set_item();
                break;
            case 0x75:
                set_items();
                break;
            default:
                fail("unsupported opcode " + hex_byte(opcode));
        }
    }

    [[noreturn]] void fail(const std::string& problem) const {
        throw SessionFileError("malformed session file at byte " + std::to_string(opcode_at_) +
                               ": " + problem);
    }

    // Every read of the input goes through here. Comparing count with the remaining bytes, not
    // pos_ + count with the size, keeps a huge 64-bit length from wrapping round.
    std::string_view take(std::uint64_t count, const char* what) {
        // Checked against what remains before anything is sized from it.
        if (count > input_.size() - pos_) {
            fail(std::string("the stream ends inside ") + what);
        }
        const auto bytes = input_.substr(pos_, static_cast<std::size_t>(count));
        pos_ += static_cast<std::size_t>(count);
        return bytes;
    }

    std::uint64_t read_number(int bytes, const char* what) {
        const auto raw = take(static_cast<std::uint64_t>(bytes), what);
        std::uint64_t value = 0;
        // Numbers are little-endian, so the loop starts at the last byte: 2C 01 gives 0x01, then
        // 0x012C, which is 300.
        for (int i = bytes - 1; i >= 0; --i) {
            value = (value << 8) | static_cast<unsigned char>(raw[i]);
        }
        return value;
    }

    void push_text(std::uint64_t length) {
        const auto text = take(length, "a text");
        // Checked on entry, so every text on the stack, in the memo or in a mapping is valid
        // UTF-8.
        if (!is_valid_utf8(text)) {
            fail("a text is not valid UTF-8");
        }
        stack_.push_back({Kind::Text, text, 0});
    }

    void push_memo(std::uint64_t index) {
        const auto found = memo_.find(index);
        if (found == memo_.end()) {
            fail("memo index " + std::to_string(index) + " is empty");
        }
        // Pushes a copy of the small item. For a mapping that copy holds the same number, so both
        // refer to the same entries.
        stack_.push_back(found->second);
    }

    // Items below the last mark are out of reach until the mark is removed.
    const Item& top() const {
        if (stack_.empty() || stack_.back().kind == Kind::Mark) {
            fail("the stack holds no value here");
        }
        return stack_.back();
    }

    Item pop() {
        // Copied first, since pop_back ends the life of the element top() refers to.
        Item item = top();
        stack_.pop_back();
        return item;
    }

    // Adds a pair or, for a known name, overwrites its value in place: a=1, b=2, a=3 ends as a=3,
    // b=2. A mapping used as a value is refused here, so mappings cannot nest.
    void store(std::size_t mapping, const Item& key, const Item& value) {
        if (key.kind != Kind::Text || value.kind != Kind::Text) {
            fail("a mapping entry whose name or value is not a text");
        }
        Entries& entries = mappings_[mapping];
        // entries.size() is the place a new pair will take. For a known name try_emplace leaves
        // the stored place untouched.
        auto [it, inserted] = index_.try_emplace(EntryKey{mapping, key.text}, entries.size());
        if (inserted) {
            entries.emplace_back(key.text, value.text);
        } else {
            entries[it->second].second = value.text;
        }
    }

    void set_item() {
        // The value was pushed last and so comes off first. The mapping below stays on the stack
        // for later opcodes.
        const Item value = pop();
        const Item key = pop();
        const Item& target = top();
        if (target.kind != Kind::Mapping) {
            fail("set item without a mapping below the entry");
        }
        store(target.mapping, key, value);
    }

    void set_items() {
        // Walks down to the nearest mark. For the stack mapping, mark, a, 1, b, 2 it goes from 6
        // to 2, the index of "a"; the mark is then at 1 and the mapping at 0.
        std::size_t mark = stack_.size();
        while (mark > 0 && stack_[mark - 1].kind != Kind::Mark) {
            --mark;
        }
        if (mark == 0) {
            fail("set items without a mark");
        }
        const std::size_t first = mark;  // first item above the mark
        if ((stack_.size() - first) % 2 != 0) {
            fail("set items with an odd number of items");
        }
        const std::size_t below = first - 1;
        if (below == 0 || stack_[below - 1].kind != Kind::Mapping) {
            fail("set items without a mapping below the mark");
        }
        const std::size_t target = stack_[below - 1].mapping;
        // An empty batch passes the checks and stores nothing; the writer emits one when the count
        // is a multiple of its batch size.
        for (std::size_t i = first; i < stack_.size(); i += 2) {
            store(target, stack_[i], stack_[i + 1]);
        }
        // Drops the pairs and their mark together, leaving the mapping on top.
        stack_.resize(below);
    }

    CookieMapping result() const {
        const Item& item = top();
        if (item.kind != Kind::Mapping) {
            fail("the result is not a mapping");
        }
        CookieMapping cookies;
        // Names and values are copied into strings here, so the result no longer depends on the
        // input.
        for (const auto& [name, value] : mappings_[item.mapping]) {
            cookies.emplace_back(name, value);
        }
        return cookies;
    }

    std::string_view input_;
    // Never greater than input_.size(), which keeps the "remaining bytes" subtractions from
    // wrapping.
    std::size_t pos_ = 0;
    std::size_t opcode_at_ = 0;
    std::vector<Item> stack_;
    // Grows only: a mapping popped off the stack keeps its number, because the memo may still
    // refer to it.
    std::vector<Entries> mappings_;
    // The place of each name within its mapping's entries, which makes finding a duplicate a
    // single lookup.
    std::unordered_map<EntryKey, std::size_t, EntryKeyHash> index_;
    std::unordered_map<std::uint64_t, Item> memo_;
};

}  // namespace

CookieMapping decode_session_file(std::string_view bytes) {
    return StreamReader(bytes).read();
}

}  // namespace fotowellpro
