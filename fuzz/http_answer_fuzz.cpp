// Feeds arbitrary HTTP answers (status, reason, header lines, a body that may
// break off) to the client's requests above the transport: JSON queries with
// their redirects, cookies and error mapping, mobile-API queries, media
// transfers to a file. Every answer ends in a value or in one of the engine's
// own errors.
#include <unistd.h>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "fotowellpro/client/context.hpp"
#include "fotowellpro/exceptions.hpp"
#include "fuzz_support.hpp"

namespace {

// Input: selector byte, two status bytes, then the reason line, header lines
// "Name: value" up to an empty line, and the body.
fuzz::CannedAnswer read_answer(std::string_view input, bool breaks_off) {
    fuzz::CannedAnswer answer;
    answer.headers.clear();
    if (input.size() >= 2) {
        answer.status = 100 + (static_cast<unsigned char>(input[0]) << 8 |
                               static_cast<unsigned char>(input[1])) %
                                  500;
        input.remove_prefix(2);
    }
    auto next_line = [&input] {
        const std::size_t end = std::min(input.find('\n'), input.size());
        std::string_view line = input.substr(0, end);
        input.remove_prefix(std::min(end + 1, input.size()));
        return line;
    };
    answer.reason = std::string(next_line());
    while (!input.empty()) {
        const std::string_view line = next_line();
        if (line.empty())
            break;
        const std::size_t colon = std::min(line.find(':'), line.size());
        std::string_view value = line.substr(std::min(colon + 1, line.size()));
        if (!value.empty() && value.front() == ' ')
            value.remove_prefix(1);
        answer.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    }
    answer.body = std::string(input);
    if (breaks_off)
        answer.break_after = answer.body.size() / 2;
    return answer;
}

const std::string& media_file() {
    static const std::string path = (std::filesystem::temp_directory_path() /
                                     ("http_answer_fuzz." + std::to_string(::getpid()) + ".jpg"))
                                        .string();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto [selector, rest] = fuzz::take_selector({reinterpret_cast<const char*>(data), size});
    auto context = fuzz::make_context(
        std::make_shared<fuzz::CannedTransport>(read_answer(rest, selector & 8), 8));
    if (selector & 16) {
        context->username = "viewer";
        context->user_id = "42";
    }
    fotowellpro::HeaderList headers;
    try {
        switch (selector % 8) {
            case 0:
                context->get_json("api/v1/users/web_profile_info/", {{"username", "ann"}},
                                  fotowellpro::WEB_HOST, nullptr, &headers);
                break;
            case 1:
                context->graphql_query("0123456789abcdef", {{"id", "5"}});
                break;
            case 2:
                context->doc_id_graphql_query("7898261790222653", {{"id", "5"}});
                break;
            case 3:
                context->get_iphone_json("api/v1/media/1/info/");
                break;
            case 4:
                context->get_and_write_raw("https://cdn.example/a.jpg", media_file());
                break;
            case 5:
                context->head("https://cdn.example/a.mp4", selector & 32);
                break;
            default:
                context->get_json("graphql/query", {{"doc_id", "1"}}, fotowellpro::WEB_HOST,
                                  nullptr, nullptr, true);
        }
    } catch (const fotowellpro::Error&) {
    }
    std::filesystem::remove(media_file());
    return 0;
}
