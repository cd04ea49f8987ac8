#include <memory>

#include "fotowellpro/atomic_file.hpp"
#include "fotowellpro/client/context.hpp"
#include "fotowellpro/exceptions.hpp"

namespace fotowellpro {

namespace {

// Big enough that a local transfer is bound by the disk, small enough to keep
// memory flat whatever the file size, and below malloc's threshold for giving
// memory back, which would otherwise cost system calls for every picture.
constexpr std::size_t kCopyChunk = 64 * 1024;

void check_media_status(HttpResponse& response) {
    switch (response.status_code) {
        case 200:
            return;
        case 403:
            throw QueryReturnedForbiddenException(_response_error(response));
        case 404:
            throw QueryReturnedNotFoundException(_response_error(response));
        default:
            throw ConnectionException(_response_error(response));
    }
}

// Writes into filename + ".temp" and moves it over filename once complete. On
// failure the temporary file stays and filename keeps what it held.
template <typename Source>
void write_through_temp(const std::string& filename, Source&& source) {
    AtomicFileWriter::Options options;
    options.keep_temp_on_failure = true;
    AtomicFileWriter writer(filename, options);
    source([&](const char* data, std::size_t size) { writer.write({data, size}); });
    writer.commit();
}

}  // namespace

HttpResponse FotowellProContext::get_raw(const std::string& url,
                                         std::shared_ptr<const std::atomic<bool>> cancelled) {
    auto session = get_anonymous_session();
    session->cancelled = std::move(cancelled);
    HttpResponse response = session->get(url, {}, /*allow_redirects=*/true, /*stream=*/true);
    session->close();
    check_media_status(response);
    return response;
}

void FotowellProContext::write_raw(HttpResponse& response, const std::string& filename) {
    log(filename, " ", true);
    write_through_temp(filename, [&](const auto& write) {
        // Left uninitialised: zeroing it would cost more than a small picture.
        std::unique_ptr<char[]> chunk(new char[kCopyChunk]);
        while (std::size_t count = response.read(chunk.get(), kCopyChunk))
            write(chunk.get(), count);
    });
}

void FotowellProContext::write_raw(std::string_view bytes, const std::string& filename) {
    log(filename, " ", true);
    write_through_temp(filename, [&](const auto& write) { write(bytes.data(), bytes.size()); });
}

void FotowellProContext::get_and_write_raw(const std::string& url, const std::string& filename) {
    HttpResponse response = get_raw(url);
    write_raw(response, filename);
}

HttpResponse FotowellProContext::head(const std::string& url, bool allow_redirects) {
    auto session = get_anonymous_session();
    HttpResponse response = session->head(url, allow_redirects);
    session->close();
    check_media_status(response);
    return response;
}

}  // namespace fotowellpro
