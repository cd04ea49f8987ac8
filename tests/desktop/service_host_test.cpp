#include "desktop/service_host.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <thread>

#include <nlohmann/json.hpp>

#include "desktop/fakes/fake_toolkit.hpp"
#include "desktop/launcher.hpp"

namespace fotowell::testing {
namespace {

using namespace desktop;

using namespace std::chrono_literals;

nlohmann::json select_folder(int port) {
    httplib::Client client("127.0.0.1", port);
    auto result = client.Post("/api/select-folder");
    if (!result)
        return nullptr;
    return nlohmann::json::parse(result->body);
}

TEST(ServiceHost, ServesOnThePortItBoundAtOnceAndAsksTheMainWindowForFolders) {
    testing::FakeToolkit toolkit;
    WindowId main_window = toolkit.create_window({});
    toolkit.chosen_folder = "/home/user/Pictures/Fotowell";

    // Published before the service exists, as the launcher may well do.
    auto* host = new ServiceHost();  // serves until the test process ends
    host->publish_window(toolkit, main_window);
    // The socket is bound and listening when start_server returns: the very
    // first request is answered, with no wait for the service thread.
    int port = host->start_server(0);
    ASSERT_GT(port, 0);
    EXPECT_TRUE(probe_http("http://127.0.0.1:" + std::to_string(port) + "/", 1000ms));

    EXPECT_EQ(select_folder(port),
              nlohmann::json({{"status", "success"}, {"folder", "/home/user/Pictures/Fotowell"}}));
    toolkit.chosen_folder.reset();
    EXPECT_EQ(
        select_folder(port),
        nlohmann::json({{"status", "success"}, {"folder", ""}, {"detail", "Selection cancelled"}}));
    EXPECT_EQ(toolkit.folder_dialog_parents, (std::vector<WindowId>{main_window, main_window}));
}

TEST(ServiceHost, ListensOnAConfiguredPort) {
    auto* host = new ServiceHost();  // serves until the test process ends
    const int wanted = find_free_port();
    EXPECT_EQ(host->start_server(wanted), wanted);
    EXPECT_TRUE(probe_http("http://127.0.0.1:" + std::to_string(wanted) + "/", 1000ms));
}

}  // namespace
}  // namespace fotowell::testing
